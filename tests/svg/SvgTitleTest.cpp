/*
 * Makes the analyzer of the built module, changes some of its settings through their interfaces
 * and compares the title made from them with the expected text. The interfaces are reached by
 * position, so a setting added or moved in the module means changing the indexes here.
 */
#include <gtest/gtest.h>

#include <string>

#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "BuiltModule.h"
#include "SvgFixtures.h"
#include "SvgTitle.h"
#include "host/AnalyzerDriver.h"
#include "host/SettingsAccess.h"

namespace {

// The title of the Edgetally module's own settings, as the dialog shows them.
TEST(SvgTitleTest, NamesTheAnalyzerAndEverySetting) {
  const host::AnalyzerModule& module = edgetally_test::Module();
  host::AnalyzerPtr analyzer = host::MakeAnalyzer(module);
  ASSERT_NE(analyzer, nullptr);
  AnalyzerSettings* settings = host::AnalyzerDriver(*analyzer).GetSettings();
  ASSERT_NE(settings, nullptr);
  const auto widgets = host::GetInterfaces(*settings);
  // The static_casts below check nothing at run time; they rely on this count and on the order of
  // the settings.
  ASSERT_EQ(widgets.size(), 5u);
  static_cast<AnalyzerSettingInterfaceChannel*>(widgets[0])->SetChannel(svg_test::kClock);
  static_cast<AnalyzerSettingInterfaceNumberList*>(widgets[2])->SetNumber(1);
  static_cast<AnalyzerSettingInterfaceInteger*>(widgets[4])->SetInteger(4);

  const auto capture = svg_test::MakeCapture({{svg_test::kClock, "clk", false, {}}}, 10);
  // Reset and Reset on were not touched, so the title shows their defaults, none and Low.
  EXPECT_EQ(SvgTitle::Make(module.GetAnalyzerName(), *settings, *capture),
            "Edgetally \xC2\xB7 Count pulses on: clk \xC2\xB7 Reset: none \xC2\xB7 "
            "Count on: Falling edge \xC2\xB7 Reset on: Low \xC2\xB7 Prescaler: 4");

  static_cast<AnalyzerSettingInterfaceChannel*>(widgets[1])->SetChannel(Channel{1, 7});
  EXPECT_NE(SvgTitle::Make("Edgetally", *settings, *capture).find("Reset: channel 7 of device 1"),
            std::string::npos)
      << "a channel the capture does not hold";
}

}  // namespace
