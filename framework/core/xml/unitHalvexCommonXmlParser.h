#pragma once

// A thin layer over a libxml2 DOM: one document per parser, elements, attributes, XPath
// selection, load and save. Documents come from outside (service replies, feeds), so loading
// never touches the network, refuses a DOCTYPE (no DTD, no entities), and bounds size and depth.

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <string_view>

#include <libxml/tree.h>

using THalvexXmlNode = xmlNodePtr;

class HALVEX_CORE_EXPORT THalvexXMLParser
{
public:
    // Bounds of a document accepted for loading: its text, its nodes (elements, attributes and
    // text runs, so that memory follows the input's structure, not only its bytes), and the
    // attributes of one element (libxml2 checks them for duplicates pair by pair).
    static constexpr qsizetype MaxDocumentBytes = 32 * 1024 * 1024;
    static constexpr qsizetype MaxNodeCount = 1000000;
    static constexpr qsizetype MaxAttributesPerElement = 256;
    // Elements nested deeper are refused (libxml2's own default, which its huge option lifts).
    static constexpr qsizetype MaxElementDepth = 256;

    // Empty when the text is within the bounds above, else the error that names the bound passed.
    // Bytes may be UTF-8 or GBK: neither uses the markup characters inside a multi-byte character.
    static QString CheckBounds(const QByteArray &text);

    THalvexXMLParser();
    // Loads a local file (no addresses: the network is never used); RootNode stays null when it
    // does not load.
    explicit THalvexXMLParser(const QString &Source);
    virtual ~THalvexXMLParser();
    THalvexXMLParser(const THalvexXMLParser &) = delete;
    THalvexXMLParser &operator=(const THalvexXMLParser &) = delete;

    xmlDocPtr XmlDoc() const { return m_doc; }
    THalvexXmlNode RootNode() const { return m_root; }

    // Replaces the document with the one parsed from text (UTF-8 bytes, or a QString); false
    // when it is not well-formed, has a DOCTYPE, or passes the bounds.
    bool LoadXML(const QByteArray &utf8);
    bool LoadXML(const QString &text);
    // Loads bytes of unknown encoding by the rule of reply documents and feeds: valid UTF-8 with
    // multi-byte characters as UTF-8, else GBK first, then UTF-8. Most UTF-8 Chinese is also
    // well-formed GBK, while GBK text is hardly ever valid UTF-8.
    bool LoadXMLBytes(const QByteArray &bytes);
    // The same rule for another reader: Load is given the candidate texts in that order until it
    // takes one (true); false when it took none.
    static bool ReadXMLBytes(const QByteArray &bytes, const std::function<bool(const QString &Text)> &Load);
    // Why the last load failed when it passed a bound (empty otherwise).
    const QString &LastError() const { return m_lastError; }

    // Replaces the document with an empty one of the root element Name, which it returns.
    THalvexXmlNode NewDocument(const QString &RootName);
    THalvexXmlNode CreateNode(THalvexXmlNode Parent, const QString &Name);
    THalvexXmlNode GetNode(THalvexXmlNode Node, const QString &Path) const;
    THalvexXmlNode GetNodeByAttribute(THalvexXmlNode Node, const QString &Name, const QString &AttrName,
                                      const QString &AttrValue) const;
    QList<THalvexXmlNode> GetNodeList(THalvexXmlNode Node, const QString &Path) const;
    QString GetNodeValue(THalvexXmlNode Node, const QString &Path) const;
    void SetNodeValue(THalvexXmlNode Node, const QString &Name, const QString &Value);
    void SetNodeValue(THalvexXmlNode Node, const QString &Name, int Value);
    void SetNodeValue(THalvexXmlNode Node, const QString &Name, bool Value);
    QString GetAttribute(THalvexXmlNode Node, const QString &Name) const;
    void SetAttribute(THalvexXmlNode Node, const QString &Name, const QString &Value);
    void SetAttribute(THalvexXmlNode Node, const QString &Name, int Value);
    void SetAttribute(THalvexXmlNode Node, const QString &Name, bool Value);
    QList<QPair<QString, QString>> GetAttributeList(THalvexXmlNode Node) const;
    void SetAttributeList(THalvexXmlNode Node, const QList<QPair<QString, QString>> &List);
    // From the first child of Node's first child, the first following sibling that has children
    // and is named Name.
    THalvexXmlNode NodeLocate(THalvexXmlNode Node, const QString &Name) const;
    // The whole document as text (declaration, then the root element).
    QString GetXMLDefinition() const;
    // The same as UTF-8 bytes, without the round trip through QString.
    QByteArray XmlDefinitionUtf8() const;
    // Hands the UTF-8 text to Use while it is held, so a caller that converts it needs no copy.
    void WithXmlDefinitionUtf8(const std::function<void(std::string_view Utf8)> &Use) const;
    bool SaveToFile(const QString &FileName) const;

    // Helpers for DOM walkers.
    static QString NodeName(THalvexXmlNode Node);
    static QString NodeText(THalvexXmlNode Node);
    // Raises EHalvexError when Name is not a valid XML element name.
    static void CheckElementName(const QString &Name);

protected:
    QString m_lastError;

private:
    void reset(xmlDocPtr doc);

    xmlDocPtr m_doc = nullptr;
    THalvexXmlNode m_root = nullptr;
};
