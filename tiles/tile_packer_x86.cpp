// The SIMD levels of the kernels.
#include "tiles/tile_packer_kernels.h"

namespace tiles::kernels {

const KernelSet* Avx2Kernels() {
    return nullptr;
}

const KernelSet* Avx512Kernels() {
    return nullptr;
}

}  // namespace tiles::kernels
