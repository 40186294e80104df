#pragma once

// The one place where the platforms differ in how symbols cross a module boundary.
//
// ANALYZER_EXPORT marks what the host library (Analyzer.dll / libAnalyzer.so) offers: exported
// while the library itself is built (ANALYZER_BUILDING_HOST), imported by everyone else.
// ANALYZER_PLUGIN_EXPORT marks what an analyzer module offers its host: its three entry points
// and its analyzer class. Both libraries are built with hidden visibility by default, so only
// what carries one of these macros is seen from outside.

#if defined(_WIN32)
#define ANALYZER_DLL_EXPORT __declspec(dllexport)
#define ANALYZER_DLL_IMPORT __declspec(dllimport)
#else
#define ANALYZER_DLL_EXPORT __attribute__((visibility("default")))
#define ANALYZER_DLL_IMPORT __attribute__((visibility("default")))
#endif

#if defined(ANALYZER_BUILDING_HOST)
#define ANALYZER_EXPORT ANALYZER_DLL_EXPORT
#else
#define ANALYZER_EXPORT ANALYZER_DLL_IMPORT
#endif

#define ANALYZER_PLUGIN_EXPORT ANALYZER_DLL_EXPORT
