/*
 * Keeps one set of host callbacks that the installer replaces whole, and falls back to default
 * options or English when a callback or slot is missing.
 */
#include "charts/adapter/chart_host.h"

#include <iterator>

#include "charts/engine/chart_texts.h"

namespace {

tChartHost& Host()
{
    static tChartHost host;
    return host;
}

}  // namespace

void InstallChartHost(const tChartHost& host)
{
    Host() = host;
}

const tChartHost& ChartHost()
{
    return Host();
}

tChartWindowOptions ChartWindowOptions(int32_t window)
{
    tChartWindowOptions options;
    // The callback's result is dropped, so options it leaves unset keep their defaults.
    if (Host().windowOptions != nullptr) (void)Host().windowOptions(window, options);
    return options;
}

void SetChartTextLanguageOfSlot(int32_t language)
{
    // ISO 639-1 codes of the UI language slots, in slot order.
    static constexpr char kCodes[][3] = {"en", "fr", "de", "es", "it", "da", "sv", "ru", "cs", "nl", "fi"};
    // Slot 2 gives "de".
    const char* code = language >= 0 && language < int32_t(std::size(kCodes)) ? kCodes[language] : kCodes[0];
    SetChartTextLanguage(uint8_t(code[0]), uint8_t(code[1]));
}
