// What layout 3 of host/include is (AnalyzerLayout.h), pinned by size on the targets we build: a
// change to a class that a module compiles in stops the build here until the version is bumped
// and these figures are updated with it. Sizes catch members added, removed or widened; a
// reordering of members of one size is the reviewer's to notice.
#include "AnalyzerLayout.h"

#include "Analyzer.h"
#include "AnalyzerChannelData.h"
#include "AnalyzerResults.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "AnalyzerSettings.h"
#include "SimpleArchive.h"
#include "SimulationChannelDescriptor.h"

namespace {

// The size of a class on 64-bit targets and on 32-bit ones (i686 Windows: 8-byte alignment of
// 64-bit members).
constexpr bool Is(size_t size, size_t on_64_bit, size_t on_32_bit) {
  return size == (sizeof(void*) == 8 ? on_64_bit : on_32_bit);
}

#define ANALYZER_LAYOUT_PIN(type, on_64_bit, on_32_bit)      \
  static_assert(Is(sizeof(type), on_64_bit, on_32_bit),      \
                "the layout of " #type                       \
                " changed: bump ANALYZER_LAYOUT_VERSION in " \
                "AnalyzerLayout.h and update the figures here")

static_assert(ANALYZER_LAYOUT_VERSION == 3, "the figures below are those of layout 3");
ANALYZER_LAYOUT_PIN(Analyzer, 32, 24);
ANALYZER_LAYOUT_PIN(AnalyzerChannelData, 80, 72);
ANALYZER_LAYOUT_PIN(AnalyzerResults, 192, 192);
ANALYZER_LAYOUT_PIN(AnalyzerSettings, 16, 8);
ANALYZER_LAYOUT_PIN(AnalyzerSettingInterface, 16, 8);
ANALYZER_LAYOUT_PIN(AnalyzerSettingInterfaceChannel, 40, 32);
ANALYZER_LAYOUT_PIN(AnalyzerSettingInterfaceInteger, 32, 20);
ANALYZER_LAYOUT_PIN(AnalyzerSettingInterfaceNumberList, 32, 24);
ANALYZER_LAYOUT_PIN(SimpleArchive, 8, 4);
ANALYZER_LAYOUT_PIN(SimulationChannelDescriptor, 8, 4);
ANALYZER_LAYOUT_PIN(Channel, 16, 16);

}  // namespace
