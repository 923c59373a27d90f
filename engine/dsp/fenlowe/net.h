#pragma once
// The splitting network: a U-shaped convolutional network over one chunk of
// the spectrogram (1024 bins by 256 frames) giving four soft masks.
//
// [any thread] Reads the shared model only; every call owns its buffers.
#include <cstddef>
#include <vector>

#include "dsp/fenlowe/model.h"
#include "dsp/fenlowe/split.h"
#include "services/math/sgemm.h"

namespace quelvor::fenlowe {

struct Tensor {
    std::size_t c = 0, h = 0, w = 0;
    std::vector<float> v;  // channel, row, column
    Tensor() = default;
    Tensor(std::size_t c_, std::size_t h_, std::size_t w_) : c(c_), h(h_), w(w_), v(c_ * h_ * w_, 0.0f) {}
    float& at(std::size_t ch, std::size_t y, std::size_t x) { return v[(ch * h + y) * w + x]; }
    float at(std::size_t ch, std::size_t y, std::size_t x) const { return v[(ch * h + y) * w + x]; }
};

float gelu(float x) noexcept;

Tensor chunk_features(const std::vector<Spectrum>& spectra, std::size_t start);
Tensor conv3x3(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t dilation);
Tensor conv1x1(const SplitModel& m, const Tensor& x, const std::string& name);
void group_norm(const SplitModel& m, Tensor& x, const std::string& name);
Tensor res_block(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t dilation);
// The 4 x 1024 x 256 masks; the model was checked at load for everything read here.
Tensor split_network(const SplitModel& m, const Tensor& input);

// The network as a mask source of the split driver.
ChunkMaskFn network_masks(ModelRef model);

}  // namespace quelvor::fenlowe
