// The probe of cmake/ModuleBoundary.cmake, compiled with an analyzer module's include path: a
// module that could include the host side of the host library would compile against types and
// calls no module may use, which stay hidden in the library or belong to the host's process.
// Each folder is probed by one of its headers, under every name the repository's folders give
// it. An analyzer module may see host/include only. Angle brackets, so that only the include path
// is searched, not this file's folder.

#if __has_include(<AnalyzerDriver.h>) || __has_include(<host/AnalyzerDriver.h>) || \
    __has_include(<hostapi/host/AnalyzerDriver.h>) ||                               \
    __has_include(<host/hostapi/host/AnalyzerDriver.h>)
#error "an analyzer module can include host/hostapi, the host applications' side"
#endif

#if __has_include(<HostAccess.h>) || __has_include(<src/HostAccess.h>) || \
    __has_include(<host/src/HostAccess.h>)
#error "an analyzer module can include host/src, the host library's own code"
#endif

#if !__has_include(<Analyzer.h>)
#error "an analyzer module cannot include host/include, the host library's plug-in headers"
#endif
