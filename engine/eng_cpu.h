#pragma once
// Processor load, clocks and the processor stress run.
// placeholder: the sampler and the stress run come with the stress workers; only what the
// main window's shutdown calls exists so far.
namespace vesk_health_engine {

class CpuSampler {};

class StressTest {
public:
    void stop() {}
};

}  // namespace vesk_health_engine
