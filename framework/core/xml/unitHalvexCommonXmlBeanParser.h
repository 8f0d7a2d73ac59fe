#pragma once

// Writes a request/reply document as XML text (GBK bytes) and reads one back.

#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/core/xml/unitHalvexCommonXmlParser.h"

#include <memory>

class HALVEX_CORE_EXPORT THalvexXMLBeanParser : public THalvexXMLParser
{
public:
    using THalvexXMLParser::THalvexXMLParser;

    // The document as XML text in the GBK code page; an empty text for a null Bean. Raises
    // EHalvexError for a BizXmlString that is not well-formed or an element name XML refuses.
    QByteArray GenerateXML(const THalvexCommonXmlBean *Bean);
    // A new document, or nullptr when the text does not parse. The bytes are read as GBK first,
    // then as UTF-8.
    std::unique_ptr<THalvexCommonXmlBean> ParseXML(const QByteArray &Xml);
    std::unique_ptr<THalvexCommonXmlBean> ParseXML(const QString &Xml);

    // One parser per call. Error, when given, receives the bound a refused text passed (see
    // THalvexXMLParser::CheckBounds), or an empty text.
    static QByteArray GenerateXMLFromBean(const THalvexCommonXmlBean *Bean);
    static std::unique_ptr<THalvexCommonXmlBean> ParseXMLToBean(const QByteArray &Xml,
                                                                QString *Error = nullptr);
    static std::unique_ptr<THalvexCommonXmlBean> ParseXMLToBean(const QString &Xml, QString *Error = nullptr);

private:
    std::unique_ptr<THalvexCommonXmlBean> readDocument();
};

// Text without its control bytes: every byte below 32 but tab, line feed and carriage return.
HALVEX_CORE_EXPORT QByteArray DoInvalidString(const QByteArray &Text);
HALVEX_CORE_EXPORT QString DoInvalidString(const QString &Text);
