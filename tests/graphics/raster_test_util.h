#pragma once
// Shared bits of the raster tests: a private working directory (the loaders
// open data names below it) and the display scale.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "graphics/display_descriptor.h"
#include "lib/archive_writer.h"
#include "lib/raster_writers.h"
#include "resources/helpers.h"

class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/zeph-raster-XXXXXX";
        path_ = mkdtemp(pattern);
        char* cwd = getcwd(nullptr, 0);
        old_ = cwd;
        std::free(cwd);
        if (chdir(path_.c_str()) != 0) std::abort();
    }
    ~ScratchDir() {
        if (chdir(old_.c_str()) != 0) std::abort();
        std::system(("rm -rf '" + path_ + "'").c_str());
    }
    void Put(const std::string& name, const zdat::Bytes& bytes) const { zdat::WriteBytesToFile(name, bytes); }
    const std::string& path() const { return path_; }

  private:
    std::string path_, old_;
};

inline void UseDisplayWidth(int32_t width) {
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.scaled = width != 1024;
    Display.scale = width / 1024.0;
    Display.inverseScale = 1.0 / Display.scale;
}
