// How fast hostile documents are refused, and how fast a normal reply still parses.
// Goal: each hostile input is refused in well under a second, without memory beyond the input
// (measure peak memory with /usr/bin/time -v and one --benchmark_filter at a time).
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray repeated(const QByteArray &part, qsizetype times)
{
    QByteArray out;
    out.reserve(part.size() * times + 64);
    for (qsizetype i = 0; i < times; ++i)
        out += part;
    return out;
}

void refuse(benchmark::State &state, const QByteArray &text)
{
    for (auto _ : state) {
        QString error;
        auto bean = THalvexXMLBeanParser::ParseXMLToBean(text, &error);
        if (bean || error.isEmpty())
            state.SkipWithError("not refused");
    }
}

void BM_RefuseHugeText(benchmark::State &state)
{
    static const QByteArray text = "<root>" + QByteArray(200 * 1024 * 1024, 'x') + "</root>";
    refuse(state, text);
}
BENCHMARK(BM_RefuseHugeText)->Unit(benchmark::kMillisecond);

void BM_RefuseManyElements(benchmark::State &state)
{
    static const QByteArray text = "<root>" + repeated("<a/>", 8 * 1000 * 1000 - 4) + "</root>";
    refuse(state, text);
}
BENCHMARK(BM_RefuseManyElements)->Unit(benchmark::kMillisecond);

void BM_RefuseManyAttributes(benchmark::State &state)
{
    static const QByteArray text = [] {
        QByteArray tag = "<root><e";
        for (int i = 0; i < 200000; ++i)
            tag += " a" + QByteArray::number(i) + "=\"\"";
        return tag + "/></root>";
    }();
    refuse(state, text);
}
BENCHMARK(BM_RefuseManyAttributes)->Unit(benchmark::kMillisecond);

void BM_ParseNormalReply(benchmark::State &state)
{
    const QByteArray text =
        "<?xml version=\"1.0\"?><root><head><service><replyCode>0</replyCode></service></head>"
        "<body><response><items>" +
        repeated("<item name=\"row\"><prop name=\"a\">1</prop><prop name=\"b\">x</prop></item>", 1000) +
        "</items></response></body></root>";
    for (auto _ : state) {
        auto bean = THalvexXMLBeanParser::ParseXMLToBean(text);
        if (!bean)
            state.SkipWithError("a normal reply did not parse");
    }
}
BENCHMARK(BM_ParseNormalReply)->Unit(benchmark::kMillisecond);

} // namespace
