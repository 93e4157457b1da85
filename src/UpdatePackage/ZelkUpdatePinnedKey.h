#pragma once

#include "UpdatePackage/ZelkUpdatePackage.h"

// The public key that update packages must be signed with, fixed when the
// updater is built (a release names its key file; other builds make a key
// pair of their own in the build folder).
const ZelkUpdatePackage::PublicKey &zelkUpdatePinnedKey();
