#pragma once
// The common (empty) base of the disk cache's front, its bookkeeping and its
// thread.

namespace voskletNet {

class DiskCacheTypes { };

} // namespace voskletNet
