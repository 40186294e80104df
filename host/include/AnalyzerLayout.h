#pragma once

// The layout of the host library's plug-in classes as a module compiles it in: their sizes, the
// members their inline steps (cursor moves, AddFrame, CommitResults, ReportProgress) read and
// write, and what those steps do. A module built against one layout and run with a host library
// of another would read and write the library's objects at the wrong places, in silence.
//
// So the layout's version is part of the name of the one constructor of Analyzer, which every
// module calls (every analyzer derives from Analyzer): its parameter, the empty tag
// AnalyzerLayoutV<version>, is in the mangled name the module imports from the host library, and
// so in the module's file. host::AnalyzerModule reads it there before it loads the module, and
// refuses one of another layout with a message that names both; a host library of another layout
// also lacks that constructor, so the platform's loader refuses the module as well. The module's
// exports stay its three entry points and its analyzer class.
//
// Bump ANALYZER_LAYOUT_VERSION with every change to a class in host/include that changes its
// size, its inline members or what its inline steps do (host/src/AnalyzerLayout.cpp pins the
// sizes, so that a changed one stops the build). Only the test of a module of another layout
// defines it beforehand.
#if !defined(ANALYZER_LAYOUT_VERSION)
#define ANALYZER_LAYOUT_VERSION 3
#endif

#define ANALYZER_LAYOUT_TAG_OF(version) ANALYZER_LAYOUT_TAG_JOIN(version)
#define ANALYZER_LAYOUT_TAG_JOIN(version) AnalyzerLayoutV##version
// The tag type of this layout: AnalyzerLayoutV3 for version 3.
#define ANALYZER_LAYOUT_TAG ANALYZER_LAYOUT_TAG_OF(ANALYZER_LAYOUT_VERSION)

struct ANALYZER_LAYOUT_TAG {};
