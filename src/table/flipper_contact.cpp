#include "table/flipper_contact.h"

FlipperContactResult ResolveFlipperContact(int, float, float, BallRecord*, float) {
    return FlipperContactResult{0, 0, 0.0f, 0.0f};
}
