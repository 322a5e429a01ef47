// The main window's whole paint (every band, every label) into its buffer, as each
// invalidation asks for on the UI thread, and the screenshot's PNG encoding.
#include "app/main_window.h"
#include "engine/park_airport_handling.h"
#include "engine/static_selection.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

void BM_PaintWindow(benchmark::State& state) {
    ovd::simLight = true;
    ovd::flightRunningMark = true;
    ovd::simulatorText = "Prepar3D v5 (5.4)";
    ovd::userAcTitle = "PMDG 737-800 KLM";
    ovd::parkAirportCodeText = "EHAM";
    ovd::airportFileOk = true;
    HDC target = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(target, ovd::mainWindowWidth, ovd::mainWindowHeight);
    HGDIOBJ old = SelectObject(target, bitmap);
    for (auto _ : state)
        ovd::lf_paintWindow(target);
    SelectObject(target, old);
    DeleteObject(bitmap);
    DeleteDC(target);
}
BENCHMARK(BM_PaintWindow)->Unit(benchmark::kMillisecond);

void BM_WritePng(benchmark::State& state) {
    ovd::platform::Image image;
    image.width = ovd::mainWindowWidth;
    image.height = ovd::mainWindowHeight;
    image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0x99);
    const std::string path = (std::filesystem::temp_directory_path() / "ovd_bench_window.png").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(ovd::platform::writePng(path, image));
    std::remove(path.c_str());
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

} // namespace
