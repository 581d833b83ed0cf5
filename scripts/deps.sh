# Sourced by ./run and ./test: installs the Debian packages that are missing.
# Packages to build and play the game; sox, espeak-ng, lame and twolame make the demo data's sounds.
ZEPH_RUN_PACKAGES="cmake ninja-build g++ pkg-config libjpeg62-turbo-dev libsdl2-dev libfreetype-dev
  fonts-dejavu-core libpng-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libmpg123-dev
  sox espeak-ng lame twolame"
# Further packages for the tests: reference decoders and encoders, xvfb, clang for fuzzing.
ZEPH_TEST_PACKAGES="mpg123 libjpeg-turbo-progs xvfb xauth libxtst6 clang libclang-rt-14-dev clang-format
  python3 python3-numpy strace imagemagick llvm"

zeph_say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
zeph_die() { printf '\033[1;31merror: %s\033[0m\n' "$*" >&2; exit 1; }

zeph_install() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        zeph_say "all needed packages are installed"
        return 0
    fi
    zeph_say "installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || zeph_die "need root or sudo to install: ${missing[*]}"
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q || zeph_die "apt-get update failed"
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null \
        || zeph_die "apt-get install failed for: ${missing[*]}"
}

# zeph_build DIR [cmake options...]: configure once, then build everything, or
# only the targets listed in ZEPH_BUILD_TARGETS when it is set.
zeph_build() {
    local dir=$1; shift
    if [ ! -f "$dir/build.ninja" ]; then
        zeph_say "configuring $dir"
        cmake -S . -B "$dir" -G Ninja "$@" || zeph_die "configuring $dir failed"
    fi
    zeph_say "building $dir"
    cmake --build "$dir" ${ZEPH_BUILD_TARGETS:+--target $ZEPH_BUILD_TARGETS} || zeph_die "building $dir failed"
}
