#pragma once

// libxml2 is opened with the first XML routine, not at start-up: a start that shows the login window
// reads and writes no XML document. (What it links, ICU, zlib and liblzma, Qt maps anyway.) The
// headers give the types and constants; every call of the core's XML units goes through this table.

#include "HalvexCoreExport.h"

#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#define HALVEX_XML_FUNCTIONS(X)                                                                              \
    X(xmlAddChild)                                                                                           \
    X(xmlBufferAdd)                                                                                          \
    X(xmlBufferContent)                                                                                      \
    X(xmlBufferCreate)                                                                                       \
    X(xmlBufferFree)                                                                                         \
    X(xmlBufferLength)                                                                                       \
    X(xmlBufferSetAllocationScheme)                                                                          \
    X(xmlCtxtReadMemory)                                                                                     \
    X(xmlDictCreate)                                                                                         \
    X(xmlDocCopyNode)                                                                                        \
    X(xmlDocGetRootElement)                                                                                  \
    X(xmlDocSetRootElement)                                                                                  \
    X(xmlFreeDoc)                                                                                            \
    X(xmlFreeParserCtxt)                                                                                     \
    X(xmlGetNsProp)                                                                                          \
    X(xmlGetProp)                                                                                            \
    X(xmlInitParser)                                                                                         \
    X(xmlNewDoc)                                                                                             \
    X(xmlNewDocNode)                                                                                         \
    X(xmlNewDocTextLen)                                                                                      \
    X(xmlNewParserCtxt)                                                                                      \
    X(xmlNodeDump)                                                                                           \
    X(xmlNodeGetContent)                                                                                     \
    X(xmlNodeSetContent)                                                                                     \
    X(xmlReadMemory)                                                                                         \
    X(xmlSetNsProp)                                                                                          \
    X(xmlSetProp)                                                                                            \
    X(xmlStopParser)                                                                                         \
    X(xmlStrEqual)                                                                                           \
    X(xmlStrcmp)                                                                                             \
    X(xmlValidateName)                                                                                       \
    X(xmlXPathEvalExpression)                                                                                \
    X(xmlXPathFreeContext)                                                                                   \
    X(xmlXPathFreeObject)                                                                                    \
    X(xmlXPathNewContext)

// The entry points, named as the library names them.
struct THalvexXmlApi
{
#define HALVEX_XML_MEMBER(name) decltype(&::name) name = nullptr;
    HALVEX_XML_FUNCTIONS(HALVEX_XML_MEMBER)
#undef HALVEX_XML_MEMBER
    // The library's deallocator is a variable (xmlMemSetup may replace it), read at each call.
    xmlFreeFunc *FreeFunc = nullptr;
    void Free(void *p) const
    {
        (*FreeFunc)(p);
    }
};

// The library's soname, the one the headers describe.
inline constexpr char kXmlLibrary[] = "libxml2.so.2";

// Opens the library once (and starts its parser, xmlInitParser, before any other call can run) and
// keeps it for the rest of the run; raises EHalvexError naming the library (and the missing entry
// point) when it cannot be opened.
HALVEX_CORE_EXPORT const THalvexXmlApi &OpenXmlApi();
// Why the library cannot be opened (as OpenXmlApi would raise it); empty when it opens. For callers
// that saw a call fail and tell the user its cause.
HALVEX_CORE_EXPORT QString XmlLibraryError();
// Opens this library instead of kXmlLibrary: for tests of a missing library, before the first XML
// routine of the process (later calls change nothing).
HALVEX_CORE_EXPORT void SetXmlLibraryFile(const char *Soname);

// The table for each call: after the first, one guard check, since document builders call it per node.
inline const THalvexXmlApi &XmlApi()
{
    static const THalvexXmlApi &api = OpenXmlApi();
    return api;
}
