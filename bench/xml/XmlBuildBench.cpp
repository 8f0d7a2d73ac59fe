// Building a request document of many rows: GenerateXMLFromBean against libxml2 building the same
// tree from the same texts and writing it as GBK text. Goal: at most 1.5x at 1,000, 10,000 and 50,000 nodes,
// so the cost stays linear in the size.
#include "bench/BenchPairs.h"
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include <libxml/tree.h>

namespace {

// Elements per row: the row and its four values.
constexpr int kNodesPerRow = 5;

QString valueOf(int row, int column)
{
    return QStringLiteral("value %1.%2").arg(row).arg(column);
}

const char *const kColumns[] = {"code", "name", "amount", "date"};

// The request: rows of the body as sub-items with their values as child elements, each row also
// carrying an attribute and a node value, as the service calls build them.
std::unique_ptr<THalvexCommonXmlBean> requestOf(int nodes)
{
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = QStringLiteral("handler");
    bean->Service()->Action = QStringLiteral("action");
    TItem *items = bean->Body();
    for (int row = 0; row < nodes / kNodesPerRow; ++row) {
        TItem *r = items->AddSubItem(QStringLiteral("row"), QString::number(row), nullptr);
        for (int column = 0; column < 3; ++column)
            r->AppendProperty(
                std::make_unique<TItemProperty>(QLatin1String(kColumns[column]), valueOf(row, column)));
        r->NodeProperties.append({QLatin1String(kColumns[3]), valueOf(row, 3)});
        r->AttributeProperties.append({QStringLiteral("kind"), QStringLiteral("1")});
    }
    return bean;
}

void ours(benchmark::State &state, int nodes)
{
    const auto bean = requestOf(nodes);
    for (auto _ : state) {
        QByteArray xml = THalvexXMLBeanParser::GenerateXMLFromBean(bean.get());
        benchmark::DoNotOptimize(xml);
    }
}

xmlNodePtr textChild(xmlNodePtr parent, const char *name, const QByteArray &text)
{
    xmlNodePtr node = xmlNewDocNode(parent->doc, nullptr, BAD_CAST name, nullptr);
    xmlAddChild(parent, node);
    xmlAddChild(node, xmlNewDocTextLen(parent->doc, BAD_CAST text.constData(), int(text.size())));
    return node;
}

// The same tree made with libxml2 calls from the same texts, written as GBK text as ours is.
void anchor(benchmark::State &state, int nodes)
{
    const int rows = nodes / kNodesPerRow;
    QList<QString> values;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < 4; ++column)
            values << valueOf(row, column);
    for (auto _ : state) {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "root", nullptr);
        xmlDocSetRootElement(doc, root);
        xmlSetProp(root, BAD_CAST "identity", BAD_CAST "");
        xmlSetProp(root, BAD_CAST "version", BAD_CAST "1.0");
        xmlNodePtr head = xmlNewChild(root, nullptr, BAD_CAST "head", nullptr);
        xmlNodePtr body = xmlNewChild(root, nullptr, BAD_CAST "body", nullptr);
        xmlNodePtr service = xmlNewChild(head, nullptr, BAD_CAST "service", nullptr);
        textChild(service, "handler", "handler");
        textChild(service, "action", "action");
        for (int row = 0; row < rows; ++row) {
            xmlNodePtr r = xmlNewDocNode(doc, nullptr, BAD_CAST "row", nullptr);
            xmlAddChild(body, r);
            xmlSetProp(r, BAD_CAST "name", BAD_CAST QByteArray::number(row).constData());
            for (int column = 0; column < 4; ++column)
                textChild(r, kColumns[column], values[row * 4 + column].toUtf8());
            xmlSetProp(r, BAD_CAST "kind", BAD_CAST "1");
        }
        xmlChar *text = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc, &text, &size, "GBK");
        benchmark::DoNotOptimize(text);
        xmlFree(text);
        xmlFreeDoc(doc);
    }
}

const bool registered = [] {
    for (int nodes : {1000, 10000, 50000})
        halvex::bench::registerPair(
            "xml-build", nodes, "nodes", [nodes](benchmark::State &s) { ours(s, nodes); },
            [nodes](benchmark::State &s) { anchor(s, nodes); });
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    return halvex::bench::runPairs(argc, argv);
}
