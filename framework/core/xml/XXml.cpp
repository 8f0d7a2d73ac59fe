/*
 * Splits an 8-bit XML text into tokens, one token per call. TXmlReader::ReadNextToken looks at the
 * next characters of a TXmlReaderStream and hands off to a reader for a processing instruction,
 * document type, comment, CDATA section, element tag, attribute or text. The stream wraps a text
 * reader and keeps a stack of put-back characters, and every lookahead is undone through that
 * stack. Between calls the reader keeps FState, so an open tag's attributes and the later portions
 * of a long value come out as separate tokens. It also keeps FElements, the stack of open element
 * names that closing tags are matched against.
 */
#include "framework/core/xml/XXml.h"

#include <QBuffer>
#include <QFile>

namespace {

// Values are collected through a buffer of this many characters.
constexpr int kCollectSize = 8191;

// Puts the fixed XML-error prefix in front of the given UTF-8 message.
QString message(const char *utf8)
{
    return QString::fromUtf8("Ошибка в XML-документе: ") + QString::fromUtf8(utf8);
}

// Throws the reader's own exception class, EXmlReader.
[[noreturn]] void raiseReader(const char *utf8)
{
    throw EXmlReader(message(utf8));
}

// Throws the base EHalvexError, so a handler that catches only EXmlReader does not see these
// errors.
[[noreturn]] void raiseGeneral(const char *utf8)
{
    throw EHalvexError(message(utf8));
}

// Bytes of code 0 to 32 count as blank. kEnd is never blank, so a loop over isBlank stops at the
// end of input.
bool isBlank(int c)
{
    return c != TXmlReaderStream::kEnd && static_cast<unsigned char>(c) <= 32;
}

} // namespace

TXmlReaderStream::TXmlReaderStream(QIODevice *Stm, bool FreeStream)
    : FreeStream(FreeStream), Stm(Stm), Reader(std::make_unique<TTextReader>(Stm, 4096))
{
}

// The text reader is destroyed before the device it was built on is deleted, and the device is
// deleted only with FreeStream.
TXmlReaderStream::~TXmlReaderStream()
{
    Reader.reset();
    if (FreeStream)
        delete Stm;
}

// Put-back characters are served first, from the back of BackBuffer. A peek (Consume false) that
// has to read from the text reader pushes the character onto BackBuffer, so the next read returns
// it again. Bytes come back as 0..255, which keeps them apart from kEnd (-1).
int TXmlReaderStream::ReadChar(bool Consume)
{
    if (!BackBuffer.isEmpty()) {
        const unsigned char c = BackBuffer.back();
        if (Consume)
            BackBuffer.chop(1);
        return c;
    }
    if (Reader->Eof())
        return kEnd;
    const unsigned char c = Reader->ReadChar();
    if (!Consume)
        BackBuffer.append(static_cast<char>(c));
    return c;
}

void TXmlReaderStream::PutBack(char C)
{
    BackBuffer.append(C);
}

// Pushes the characters in reverse, so the first character of Text lands at the back. Putting back
// "ab" appends 'b' then 'a', and the next two reads give 'a', 'b'.
void TXmlReaderStream::PutBack(const QByteArray &Text)
{
    for (auto it = Text.rbegin(); it != Text.rend(); ++it)
        BackBuffer.append(*it);
}

// Reads one character at a time. On the first mismatch, or at the end, it puts back everything
// read so far, including the mismatching character. Example: Expect("--") on "-x" reads '-' and
// 'x', then puts back "-x".
bool TXmlReaderStream::Expect(const QByteArray &Text, bool Consume)
{
    QByteArray read;
    for (const char expected : Text) {
        const int c = ReadChar(true);
        if (c == kEnd || static_cast<char>(c) != expected) {
            if (c != kEnd)
                read.append(static_cast<char>(c));
            PutBack(read);
            return false;
        }
        read.append(static_cast<char>(c));
    }
    // A successful peek is undone by putting the whole Text back.
    if (!Consume)
        PutBack(Text);
    return true;
}

// Stops at the first non-blank character, which is put back, or at the end of input.
void TXmlReaderStream::SkipBlanks()
{
    int c;
    do
        c = ReadChar(true);
    while (isBlank(c));
    if (c != kEnd)
        PutBack(static_cast<char>(c));
}

TXmlReader::TXmlReader()
{
    // Room for one full collection buffer; ReadValue fills it and Flush empties it.
    Buffer.reserve(kCollectSize);
}

TXmlReader::~TXmlReader()
{
    Close();
}

void TXmlReader::Open(QIODevice *Stream, bool FreeStream)
{
    // Any previous stream is released first; with FreeStream its device is deleted along with it.
    Close();
    Stm = std::make_unique<TXmlReaderStream>(Stream, FreeStream);
    FTokenType = xrtEof;
    // An empty input is at its end from the start, so the first ReadNextToken gives xrtEof.
    FEndOfXml = Stm->Eof();
    FElements.clear();
    FState = xrsScan;
}

void TXmlReader::Open(const QString &FileName)
{
    // Held by unique_ptr so that a file which fails to open is deleted. On success, ownership
    // passes to the stream, which frees it.
    auto file = std::make_unique<QFile>(FileName);
    if (!file->open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("Cannot open file \"%1\": %2").arg(FileName, file->errorString()));
    Open(file.release(), true);
}

void TXmlReader::OpenXml(const QByteArray &Text)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(Text);
    buffer->open(QIODevice::ReadOnly);
    Open(buffer.release(), true);
}

void TXmlReader::Close()
{
    // Releasing the stream deletes the device when it was opened with FreeStream. Setting
    // FEndOfXml makes later ReadNextToken calls return xrtEof.
    Stm.reset();
    FTokenType = xrtEof;
    FEndOfXml = true;
    FElements.clear();
    FState = xrsScan;
}

QByteArray TXmlReader::ElementPath() const
{
    // Example: open elements "a" and then "b" give "a\b".
    return FElements.join('\\');
}

TXmlReaderTokenType TXmlReader::ReadNextToken()
{
    // Each token starts with an empty name and value and counts as a whole value; only ReadValue's
    // portions turn the two flags off.
    FName.clear();
    FValue.clear();
    FBeginOfValue = true;
    FEndOfValue = true;
    TXmlReaderTokenType result = xrtEof;
    if (!FEndOfXml && Stm && !Stm->Eof()) {
        // The states other than xrsScan resume something an earlier token left open: a long value
        // cut into portions, or the attributes of an open tag.
        switch (FState) {
        case xrsReadText:
            result = ReadValue(Part::Text);
            break;
        case xrsReadElement:
            result = ReadAttribute();
            break;
        case xrsReadComment:
            result = ReadValue(Part::Comment);
            break;
        case xrsReadCData:
            result = ReadValue(Part::CData);
            break;
        case xrsScan:
            // Blanks are skipped only outside every element; inside an element they belong to the
            // text token.
            if (FElements.isEmpty())
                SkipBlanks();
            if (Stm->Eof())
                break;
            const int c = Stm->ReadChar(true);
            if (c == '<') {
                if (Stm->Eof())
                    raiseGeneral("неожидаемое завершение текста");
                const int next = Stm->ReadChar(true);
                if (next == '!') {
                    // Each failed Expect puts its characters back, so the three prefixes are all
                    // tried from the same position.
                    if (Stm->Expect("--"))
                        result = ReadValue(Part::Comment);
                    else if (Stm->Expect("[CDATA["))
                        result = ReadValue(Part::CData);
                    else if (Stm->Expect("DOCTYPE"))
                        result = ReadDocumentType();
                    else
                        raiseGeneral("неизвестная специальная инструкция");
                } else if (next == '/') {
                    result = ReadElementEnd();
                } else if (next == '?') {
                    result = ReadProcessingInstruction();
                } else {
                    // Not a special tag, so the character after '<' starts the element name.
                    Stm->PutBack(static_cast<char>(next));
                    result = ReadElementBegin();
                }
            } else {
                // Any other character starts text, which is allowed only inside an element.
                Stm->PutBack(static_cast<char>(c));
                if (FElements.isEmpty())
                    raiseGeneral("текст вне элемента");
                result = ReadValue(Part::Text);
            }
            break;
        }
    }
    // Once xrtEof is returned, FEndOfXml stays set, so later calls keep returning xrtEof until the
    // next Open.
    if (result == xrtEof)
        FEndOfXml = true;
    FTokenType = result;
    return result;
}

template <class Stop> bool TXmlReader::Collect(QByteArray &Into, Stop Stops)
{
    for (;;) {
        const int c = Stm->ReadChar(true);
        // A false result means the input ended; the characters gathered so far stay in Into.
        if (c == TXmlReaderStream::kEnd)
            return false;
        if (Stops(c)) {
            Stm->PutBack(static_cast<char>(c));
            return true;
        }
        Into.append(static_cast<char>(c));
    }
}

// Example: <?xml version="1.0" ?> gives the name "xml" and the value version="1.0" with its
// trailing blank, since only the blanks before the value are skipped. A '?' that is not followed
// by '>' stays part of the value.
TXmlReaderTokenType TXmlReader::ReadProcessingInstruction()
{
    SkipBlanks();
    Collect(FName, [](int c) { return isBlank(c) || c == '>' || c == '?'; });
    if (FName.isEmpty())
        raiseReader("не задано имя в обрабатывающей инструкции");
    SkipBlanks();
    for (;;) {
        const int c = Stm->ReadChar(true);
        if (c == TXmlReaderStream::kEnd)
            raiseReader("ожидается \"?>\"");
        if (c == '?' && Stm->Expect(">"))
            break;
        FValue.append(static_cast<char>(c));
    }
    FState = xrsScan;
    return xrtProcessingInstruction;
}

// The value keeps everything after the name up to the '>' at depth zero. Nested '<' and '>' are
// counted, so an internal subset does not end it early: <!DOCTYPE a [<!ENTITY b "c">]> gives the
// name "a" and the value [<!ENTITY b "c">].
TXmlReaderTokenType TXmlReader::ReadDocumentType()
{
    SkipBlanks();
    Collect(FName, [](int c) { return isBlank(c) || c == '>'; });
    if (FName.isEmpty())
        raiseReader("не задано имя в типе документа");
    SkipBlanks();
    int depth = 0;
    for (;;) {
        const int c = Stm->ReadChar(true);
        if (c == TXmlReaderStream::kEnd)
            raiseReader("ожидается \">\" для типа документа");
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            if (depth == 0)
                break;
            --depth;
        }
        FValue.append(static_cast<char>(c));
    }
    FState = xrsScan;
    return xrtDocumentType;
}

// The name is pushed onto FElements before any attribute is read. A tag closed by '>' goes back to
// scanning; otherwise the state xrsReadElement makes the next calls read attributes or "/>".
// Example: <a/> gives xrtElementBegin "a", then ReadAttribute sees "/>" and returns xrtElementEnd
// "a".
TXmlReaderTokenType TXmlReader::ReadElementBegin()
{
    SkipBlanks();
    Collect(FName, [](int c) { return isBlank(c) || c == '/' || c == '>'; });
    SkipBlanks();
    if (Stm->Eof())
        raiseReader("ожидается \">\" для открывающего тэга элемента");
    if (FName.isEmpty())
        raiseReader("не задано имя открывающего тэга элемента");
    FElements.append(FName);
    FState = Stm->Expect(">") ? xrsScan : xrsReadElement;
    return xrtElementBegin;
}

TXmlReaderTokenType TXmlReader::ReadElementEnd()
{
    SkipBlanks();
    Collect(FName, [](int c) { return isBlank(c) || c == '>'; });
    SkipBlanks();
    if (!Stm->Expect(">"))
        raiseReader("ожидается \">\" для закрывающего тэга элемента");
    if (FName.isEmpty())
        raiseReader("не задано имя закрывающего тэга элемента");
    // The end tag must close the innermost open element, so </a> directly inside <a><b> raises.
    if (FElements.isEmpty() || FElements.last() != FName)
        raiseGeneral("несоответствие имени закрывающего тэга имени открывающему");
    FElements.removeLast();
    FState = xrsScan;
    return xrtElementEnd;
}

// Called again while the state stays xrsReadElement. Each call yields one attribute, and the state
// stays the same until a '>' follows. So <a x="1" y=2> gives the attributes x = 1 and y = 2 over
// two calls. A quoted value runs to the matching quote and may hold blanks and '>'; an unquoted
// value stops at a blank, '/' or '>'.
TXmlReaderTokenType TXmlReader::ReadAttribute()
{
    SkipBlanks();
    if (Stm->Eof())
        return xrtEof;
    // A self-closing tag ends the element here, and the end token reports the element's name.
    if (Stm->Expect("/")) {
        if (!Stm->Expect(">"))
            raiseReader("ожидается \"/>\"");
        FName = FElements.last();
        FElements.removeLast();
        FState = xrsScan;
        return xrtElementEnd;
    }
    Collect(FName, [](int c) { return isBlank(c) || c == '=' || c == '>'; });
    SkipBlanks();
    if (!Stm->Expect("="))
        raiseReader("ожидается \"=\" для атрибута элемента");
    if (FName.isEmpty())
        raiseReader("не задано имя атрибута элемента");
    SkipBlanks();
    if (Stm->Eof())
        raiseReader("не задано значение атрибута элемента");
    const int quote = Stm->ReadChar(true);
    if (quote == '"' || quote == '\'') {
        if (!Collect(FValue, [quote](int c) { return c == quote; }))
            raiseReader("ожидается атрибут элемента");
        Stm->ReadChar(true); // the closing quote
    } else {
        Stm->PutBack(static_cast<char>(quote));
        Collect(FValue, [](int c) { return isBlank(c) || c == '/' || c == '>'; });
    }
    SkipBlanks();
    if (Stm->Expect(">"))
        FState = xrsScan;
    return xrtElementAttribute;
}

// Characters move to Into only when the buffer holds kCollectSize of them, or on the final flush,
// so the portion size is checked only every 8191 characters. Example: with a portion size of 20000
// the checks happen at 8191, 16382 and 24573 characters, and the third one ends the portion. A
// portion size of 0 never ends a portion, and neither does a final flush.
bool TXmlReader::Flush(QByteArray &Into, bool Final)
{
    if (!Final && Buffer.size() < kCollectSize)
        return false;
    Into.append(Buffer);
    Buffer.clear();
    return !Final && FPortionSize > 0 && Into.size() >= FPortionSize;
}

TXmlReaderTokenType TXmlReader::ReadValue(Part Kind)
{
    // A continuation portion is read in an xrsRead* state, so only the first portion reports a
    // beginning.
    FBeginOfValue = FState == xrsScan;
    Buffer.clear();
    for (;;) {
        const int c = Stm->ReadChar(true);
        if (c == TXmlReaderStream::kEnd) {
            if (Kind == Part::Comment)
                raiseReader("ожидается \"-->\"");
            if (Kind == Part::CData)
                raiseReader("ожидается \"]]\"");
            break;
        }
        // Text ends before the next tag, and that tag's '<' is put back for the scan.
        if (Kind == Part::Text && c == '<') {
            Stm->PutBack('<');
            break;
        }
        if (Kind == Part::Comment && c == '-' && Stm->Expect("->"))
            break;
        // After "]]", blanks are allowed before the '>' that ends the section; "]]" without that
        // '>' raises.
        if (Kind == Part::CData && c == ']' && Stm->Expect("]")) {
            SkipBlanks();
            if (!Stm->Expect(">"))
                raiseGeneral("ожидается \"]]>\"");
            break;
        }
        Buffer.append(static_cast<char>(c));
        if (Flush(FValue, false)) {
            // Put back the tail, so that a terminator split between portions is still seen.
            const int tail = Kind == Part::Comment ? 2 : 1;
            // The next portion therefore starts by rereading these characters, and this portion is
            // shorter by the same count.
            Stm->PutBack(FValue.right(tail));
            FValue.chop(tail);
            // EndOfValue set to false, together with the xrsRead* state, tells the caller and the
            // next ReadNextToken that the same value continues.
            FEndOfValue = false;
            FState = Kind == Part::Text ? xrsReadText : Kind == Part::Comment ? xrsReadComment : xrsReadCData;
            return Kind == Part::Text ? xrtText : Kind == Part::Comment ? xrtComment : xrtCData;
        }
    }
    // Whatever is still in the buffer goes into the last portion, which keeps EndOfValue true.
    Flush(FValue, true);
    FState = xrsScan;
    return Kind == Part::Text ? xrtText : Kind == Part::Comment ? xrtComment : xrtCData;
}
