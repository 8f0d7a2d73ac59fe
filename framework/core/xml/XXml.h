#pragma once

// A pull reader that turns an 8-bit XML text into tokens. It neither reads nor applies an
// encoding declaration and decodes no entities (the document model does that).

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/XUtils.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>
#include <memory>

enum TXmlReaderTokenType
{
    xrtProcessingInstruction,
    xrtDocumentType,
    xrtComment,
    xrtCData,
    xrtElementBegin,
    xrtElementEnd,
    xrtElementAttribute,
    xrtText,
    xrtEof
};

// What the next token continues.
enum TXmlReaderState
{
    xrsScan,
    xrsReadText,
    xrsReadElement,
    xrsReadComment,
    xrsReadCData
};

// The reader's syntax errors; a few errors are raised as the base class (see the reader).
class HALVEX_CORE_EXPORT EXmlReader : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "EXmlReader"; }
};

// The reader's input: a text reader with characters put back in front of it.
class HALVEX_CORE_EXPORT TXmlReaderStream
{
public:
    static constexpr int kEnd = -1;

    TXmlReaderStream(QIODevice *Stm, bool FreeStream);
    ~TXmlReaderStream();
    TXmlReaderStream(const TXmlReaderStream &) = delete;
    TXmlReaderStream &operator=(const TXmlReaderStream &) = delete;

    // The next character (kEnd at the end; a NUL byte is a character like any other); left in
    // place unless Consume.
    int ReadChar(bool Consume = true);
    void PutBack(char C);
    // Puts Text back so that it is read again in order.
    void PutBack(const QByteArray &Text);
    // True when the next characters are Text (consumed when Consume); else nothing is consumed.
    bool Expect(const QByteArray &Text, bool Consume = true);
    // Skips every character of code 32 or below.
    void SkipBlanks();
    bool Eof() const { return BackBuffer.isEmpty() && Reader->Eof(); }

private:
    bool FreeStream;
    QIODevice *Stm;
    std::unique_ptr<TTextReader> Reader;
    QByteArray BackBuffer; // the last character is read first
};

class HALVEX_CORE_EXPORT TXmlReader
{
public:
    TXmlReader();
    ~TXmlReader();
    TXmlReader(const TXmlReader &) = delete;
    TXmlReader &operator=(const TXmlReader &) = delete;

    // Reads the stream (freed with the reader when FreeStream).
    void Open(QIODevice *Stream, bool FreeStream);
    // Opens the file for reading; throws EHalvexError when it cannot be opened.
    void Open(const QString &FileName);
    void OpenXml(const QByteArray &Text);
    void Close();

    TXmlReaderTokenType ReadNextToken();

    // Above 0: long comments, CDATA sections and texts come in several tokens.
    int PortionSize() const { return FPortionSize; }
    void SetPortionSize(int Value) { FPortionSize = Value; }
    TXmlReaderTokenType TokenType() const { return FTokenType; }
    const QByteArray &Name() const { return FName; }
    const QByteArray &Value() const { return FValue; }
    bool BeginOfValue() const { return FBeginOfValue; }
    bool EndOfValue() const { return FEndOfValue; }
    bool EndOfXml() const { return FEndOfXml; }
    const QList<QByteArray> &Elements() const { return FElements; }
    int ElementLevel() const { return static_cast<int>(FElements.size()); }
    // The open elements' names joined by "\", outermost first.
    QByteArray ElementPath() const;
    TXmlReaderState State() const { return FState; }

private:
    enum class Part
    {
        Text,
        Comment,
        CData
    };

    TXmlReaderTokenType ReadProcessingInstruction();
    TXmlReaderTokenType ReadDocumentType();
    TXmlReaderTokenType ReadElementBegin();
    TXmlReaderTokenType ReadElementEnd();
    TXmlReaderTokenType ReadAttribute();
    TXmlReaderTokenType ReadValue(Part Kind);
    // Collects characters up to one that stops (left unread); false when the input ended.
    template <class Stop> bool Collect(QByteArray &Into, Stop Stops);
    // Collected characters go through the buffer into the value; true when a portion is due.
    bool Flush(QByteArray &Into, bool Final);
    void SkipBlanks() { Stm->SkipBlanks(); }

    int FPortionSize = 0;
    TXmlReaderTokenType FTokenType = xrtEof;
    QByteArray FName;
    QByteArray FValue;
    bool FBeginOfValue = true;
    bool FEndOfValue = true;
    bool FEndOfXml = true;
    QList<QByteArray> FElements;
    TXmlReaderState FState = xrsScan;
    std::unique_ptr<TXmlReaderStream> Stm;
    QByteArray Buffer; // collection buffer
};
