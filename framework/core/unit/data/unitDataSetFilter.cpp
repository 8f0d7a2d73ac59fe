/*
 * Parses a filter text of field names, literals, comparisons, LIKE, IS [NOT] NULL, NOT, AND, OR
 * and brackets into a tree of FilterNode objects, then tests rows of QVariant values against that
 * tree. Parser reads one token ahead through advance and descends from parseOr through parseAnd,
 * parseNot and parseComparison to parseOperand. Each field name goes through the caller's resolver
 * to a column index, so the tree holds indexes, not names. Conditions use three-valued logic where
 * NULL gives unknown, and FilterExpression::Matches keeps a row only on true. Syntax errors throw
 * EDatabaseError.
 */
#include "framework/core/unit/data/unitDataSetFilter.h"

#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <QDateTime>
#include <optional>
#include <vector>

namespace halvex::db {

namespace {

// End marks the end of the text and is also the kind of a freshly reset token.
enum class TokenKind
{
    End,
    Name,
    Text,
    Number,
    Symbol
};

struct Token
{
    TokenKind Kind = TokenKind::End;
    QString Text;
    // isKeyword skips quoted names, so [and] or "null" stays a field name and is never read as a
    // keyword.
    bool Quoted = false; // a [bracketed] or "quoted" name
};

// Three-valued result of a condition: true, false or unknown (NULL involved).
using Truth = std::optional<bool>;

// Only the value's type counts here, never its content: a string holding "12" is not numeric,
// which decides which branch compareValues takes.
bool isNumeric(const QVariant &v)
{
    const int id = v.metaType().id();
    return IsIntegralValue(v) || id == QMetaType::Double || id == QMetaType::Float;
}

// LIKE and the text fallback of comparisons see these forms; a true Bool reads "True" and a
// date-time reads in kDateTimeFormat.
QString filterText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QLatin1String(kDateTimeFormat));
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// Any nonzero number is true, so 0.5 is true. Trimmed text "true" or "false" is read with letter
// case ignored, and "1" or "0" exactly. Any other text, such as "yes", gives nullopt, which
// callers treat as unknown.
std::optional<bool> boolOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric(v))
        return v.toDouble() != 0;
    const QString t = v.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// <0, 0, >0; nullopt when either side is NULL.
std::optional<int> compareValues(const QVariant &a, const QVariant &b)
{
    // The tries run in order. If either side is a Bool and both convert, the sides compare as 0/1,
    // so true > false. Next, if either side is numeric and both parse as doubles, they compare as
    // numbers: integer 10 against text "9" gives 1. Otherwise the filterText forms compare
    // case-sensitively, so text "10" against "9" gives a negative result.
    if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull())
        return std::nullopt;
    const bool aBool = a.metaType().id() == QMetaType::Bool;
    const bool bBool = b.metaType().id() == QMetaType::Bool;
    if (aBool || bBool) {
        const auto x = boolOf(a);
        const auto y = boolOf(b);
        if (x && y)
            return int(*x) - int(*y);
    }
    if (isNumeric(a) || isNumeric(b)) {
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(filterText(a), filterText(b), Qt::CaseSensitive);
}

} // namespace

// % matches any run of characters, including none, and _ matches exactly one. There is no escape
// character. On a mismatch after a %, the match resumes just past that % and lets it swallow one
// more text character. Example: "abc" against "a%c". Here a matches, % records starT=1, c fails
// against b, the match retries at t=2, and c matches.
bool LikeMatch(const QString &text, const QString &pattern, Qt::CaseSensitivity cs)
{
    // Iterative wildcard match with back-tracking to the last %.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    auto same = [&](QChar x, QChar y) {
        return cs == Qt::CaseSensitive ? x == y : x.toCaseFolded() == y.toCaseFolded();
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == u'_' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Once the text is used up, only trailing % may remain, so "ab%" matches "ab", while an empty
    // pattern matches only empty text.
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

// Operand nodes supply Value and condition nodes override Test. The default Test lets a bare
// operand stand as a condition: NULL gives unknown, otherwise boolOf applies, so a text field
// "abc" is unknown.
class FilterNode
{
public:
    virtual ~FilterNode() = default;
    // The value of an operand node.
    virtual QVariant Value(std::span<const QVariant> row) const = 0;
    // The truth of a condition node; operands count as their Boolean value.
    virtual Truth Test(std::span<const QVariant> row) const
    {
        const QVariant v = Value(row);
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        return boolOf(v);
    }
};

namespace {

class LiteralNode : public FilterNode
{
public:
    explicit LiteralNode(QVariant v) : m_value(std::move(v)) {}
    QVariant Value(std::span<const QVariant>) const override { return m_value; }

private:
    QVariant m_value;
};

class FieldNode : public FilterNode
{
public:
    explicit FieldNode(int index) : m_index(index) {}
    QVariant Value(std::span<const QVariant> row) const override
    {
        // An index past the row's end reads as an invalid QVariant, which every test treats as
        // NULL.
        return static_cast<size_t>(m_index) < row.size() ? row[static_cast<size_t>(m_index)] : QVariant();
    }

private:
    int m_index;
};

class ConditionNode : public FilterNode
{
public:
    // Returning the truth as a Bool, or a null QVariant for unknown, lets a condition be an
    // operand, as in (A = 1) = true.
    QVariant Value(std::span<const QVariant> row) const override
    {
        const Truth t = Test(row);
        return t ? QVariant(*t) : QVariant();
    }
};

class CompareNode : public ConditionNode
{
public:
    enum Op
    {
        Eq,
        Ne,
        Lt,
        Gt,
        Le,
        Ge,
        Like,
        NotLike
    };
    CompareNode(Op op, std::unique_ptr<FilterNode> l, std::unique_ptr<FilterNode> r)
        : m_op(op), m_left(std::move(l)), m_right(std::move(r))
    {
    }
    Truth Test(std::span<const QVariant> row) const override
    {
        const QVariant a = m_left->Value(row);
        const QVariant b = m_right->Value(row);
        if (m_op == Like || m_op == NotLike) {
            // A NULL side makes both LIKE and NOT LIKE unknown, so NOT LIKE never keeps a NULL
            // field.
            if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull())
                return std::nullopt;
            const bool match = LikeMatch(filterText(a), filterText(b));
            return m_op == Like ? match : !match;
        }
        const auto c = compareValues(a, b);
        if (!c)
            return std::nullopt;
        switch (m_op) {
        case Eq:
            return *c == 0;
        case Ne:
            return *c != 0;
        case Lt:
            return *c < 0;
        case Gt:
            return *c > 0;
        case Le:
            return *c <= 0;
        case Ge:
            return *c >= 0;
        default:
            return std::nullopt;
        }
    }

private:
    Op m_op;
    std::unique_ptr<FilterNode> m_left;
    std::unique_ptr<FilterNode> m_right;
};

class IsNullNode : public ConditionNode
{
public:
    IsNullNode(std::unique_ptr<FilterNode> operand, bool negated)
        : m_operand(std::move(operand)), m_negated(negated)
    {
    }
    // The result is never unknown; IS NULL and IS NOT NULL are always true or false.
    Truth Test(std::span<const QVariant> row) const override
    {
        const QVariant v = m_operand->Value(row);
        const bool isNull = !v.isValid() || v.isNull();
        return m_negated ? !isNull : isNull;
    }

private:
    std::unique_ptr<FilterNode> m_operand;
    bool m_negated;
};

class LogicNode : public ConditionNode
{
public:
    enum Op
    {
        And,
        Or,
        Not
    };
    LogicNode(Op op, std::unique_ptr<FilterNode> l, std::unique_ptr<FilterNode> r = nullptr)
        : m_op(op), m_left(std::move(l)), m_right(std::move(r))
    {
    }
    // Both sides are always evaluated. A false side decides AND and a true side decides OR, even
    // when the other side is unknown. Example: with A NULL, "A = 1 AND 1 = 2" is false, but "A = 1
    // OR 1 = 2" is unknown.
    Truth Test(std::span<const QVariant> row) const override
    {
        const Truth a = m_left->Test(row);
        if (m_op == Not)
            return a ? Truth(!*a) : std::nullopt;
        const Truth b = m_right->Test(row);
        if (m_op == And) {
            if ((a && !*a) || (b && !*b))
                return false;
            return (a && b) ? Truth(true) : std::nullopt;
        }
        if ((a && *a) || (b && *b))
            return true;
        return (a && b) ? Truth(false) : std::nullopt;
    }

private:
    Op m_op;
    std::unique_ptr<FilterNode> m_left;
    std::unique_ptr<FilterNode> m_right;
};

// Binding runs from weakest to strongest as OR, AND, NOT, comparison, operand, so "NOT a = 1 AND b
// = 2" reads as (NOT (a = 1)) AND (b = 2). The parser keeps references to the text and the
// resolver, so it must not outlive them. The constructor reads the first token so that m_token
// always holds the lookahead.
class Parser
{
public:
    Parser(const QString &text, const FilterExpression::FieldResolver &resolve)
        : m_text(text), m_resolve(resolve)
    {
        advance();
    }

    std::unique_ptr<FilterNode> parse()
    {
        auto node = parseOr();
        // Leftover tokens fail instead of being ignored, e.g. the "b" in "a = 1 b".
        if (m_token.Kind != TokenKind::End)
            fail(QStringLiteral("unexpected '%1'").arg(m_token.Text));
        return node;
    }

private:
    // Parsing, evaluating and freeing recurse once per bracket level and logical operator: these bounds
    // keep a hostile filter from exhausting the stack. The system's own filters use a few dozen.
    static constexpr int kMaxDepth = 200;
    static constexpr int kMaxOperators = 2000;

    [[noreturn]] void fail(const QString &what) const
    {
        throw EDatabaseError(QStringLiteral("Filter expression error: %1 in \"%2\"").arg(what, m_text));
    }

    // Each AND, OR and NOT counts toward the total, however deeply nested. NOT chains recurse
    // without touching m_depth, and this count is what bounds them.
    void countOperator()
    {
        if (++m_operators > kMaxOperators)
            fail(QStringLiteral("more than %1 logical operators").arg(kMaxOperators));
    }

    bool isKeyword(const char *word) const
    {
        return m_token.Kind == TokenKind::Name && !m_token.Quoted &&
               m_token.Text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool isSymbol(const char *symbol) const
    {
        return m_token.Kind == TokenKind::Symbol && m_token.Text == QLatin1String(symbol);
    }

    void advance()
    {
        // Whitespace separates tokens but is otherwise ignored. Reaching the end leaves an End
        // token that was reset on the line below.
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        m_token = Token();
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c == u'\'') {
            m_token.Kind = TokenKind::Text;
            m_token.Text = readQuoted(u'\'');
        } else if (c == u'"' || c == u'[') {
            m_token.Kind = TokenKind::Name;
            m_token.Quoted = true;
            m_token.Text = readQuoted(c == u'"' ? u'"' : u']');
        } else if (c.isDigit() || (c == u'.' && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.'))
                ++m_pos;
            m_token.Kind = TokenKind::Number;
            m_token.Text = m_text.mid(start, m_pos - start);
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() &&
                   (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_' || m_text[m_pos] == u'.'))
                ++m_pos;
            m_token.Kind = TokenKind::Name;
            m_token.Text = m_text.mid(start, m_pos - start);
        } else {
            // Two-character symbols are tried first so that "<=" is not split into "<" and "=". A
            // lone "!" is in neither list and fails.
            static const char *const twoChar[] = {"<>", "<=", ">=", "!="};
            m_token.Kind = TokenKind::Symbol;
            for (const char *s : twoChar) {
                if (m_text.mid(m_pos, 2) == QLatin1String(s)) {
                    m_token.Text = QLatin1String(s);
                    m_pos += 2;
                    return;
                }
            }
            if (QStringLiteral("=<>()-").contains(c)) {
                m_token.Text = c;
                ++m_pos;
                return;
            }
            fail(QStringLiteral("unexpected character '%1'").arg(c));
        }
    }

    // Reads a run quoted by the current character up to its closing one; a doubled closing
    // character stands for itself.
    QString readQuoted(QChar close)
    {
        // The opening character is skipped first. For example, 'it''s' reads as it's, and [a]]b]
        // as a]b.
        QString out;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == close) {
                if (m_pos < m_text.size() && m_text[m_pos] == close) {
                    out += close;
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out += c;
        }
        // The text ended before the closing character.
        fail(QStringLiteral("unterminated quote"));
    }

    std::unique_ptr<FilterNode> parseOr()
    {
        auto left = parseAnd();
        while (isKeyword("or")) {
            advance();
            countOperator();
            left = std::make_unique<LogicNode>(LogicNode::Or, std::move(left), parseAnd());
        }
        return left;
    }

    std::unique_ptr<FilterNode> parseAnd()
    {
        auto left = parseNot();
        while (isKeyword("and")) {
            advance();
            countOperator();
            left = std::make_unique<LogicNode>(LogicNode::And, std::move(left), parseNot());
        }
        return left;
    }

    std::unique_ptr<FilterNode> parseNot()
    {
        if (isKeyword("not")) {
            advance();
            countOperator();
            return std::make_unique<LogicNode>(LogicNode::Not, parseNot());
        }
        return parseComparison();
    }

    // An operand takes at most one comparison. In "a = 1 = 2", the "= 2" is left over and parse()
    // fails on it. Without an operator, the operand comes back as is and is tested through
    // FilterNode's default Test.
    std::unique_ptr<FilterNode> parseComparison()
    {
        auto left = parseOperand();
        if (isKeyword("is")) {
            advance();
            bool negated = false;
            if (isKeyword("not")) {
                negated = true;
                advance();
            }
            if (!isKeyword("null"))
                fail(QStringLiteral("NULL expected after IS"));
            advance();
            return std::make_unique<IsNullNode>(std::move(left), negated);
        }
        std::optional<CompareNode::Op> op;
        if (isKeyword("like")) {
            op = CompareNode::Like;
        } else if (isKeyword("not")) {
            advance();
            if (!isKeyword("like"))
                fail(QStringLiteral("LIKE expected after NOT"));
            op = CompareNode::NotLike;
        } else if (m_token.Kind == TokenKind::Symbol) {
            static const std::pair<const char *, CompareNode::Op> ops[] = {
                {"=", CompareNode::Eq}, {"<>", CompareNode::Ne}, {"!=", CompareNode::Ne},
                {"<", CompareNode::Lt}, {">", CompareNode::Gt},  {"<=", CompareNode::Le},
                {">=", CompareNode::Ge}};
            // The symbols are all distinct, so at most one entry matches even though the loop does
            // not stop.
            for (const auto &[symbol, o] : ops)
                if (isSymbol(symbol))
                    op = o;
        }
        if (!op)
            return left;
        advance();
        return std::make_unique<CompareNode>(*op, std::move(left), parseOperand());
    }

    std::unique_ptr<FilterNode> parseOperand()
    {
        // Only bracket levels count toward kMaxDepth. The level is given back after the closing
        // bracket, so sibling groups do not add up.
        if (isSymbol("(")) {
            advance();
            if (++m_depth > kMaxDepth)
                fail(QStringLiteral("brackets nested deeper than %1").arg(kMaxDepth));
            auto inner = parseOr();
            if (!isSymbol(")"))
                fail(QStringLiteral("')' expected"));
            advance();
            --m_depth;
            return inner;
        }
        // A minus sign is accepted only directly before a number literal; "-a" fails.
        bool negative = false;
        if (isSymbol("-")) {
            negative = true;
            advance();
            if (m_token.Kind != TokenKind::Number)
                fail(QStringLiteral("number expected after '-'"));
        }
        const Token token = m_token;
        switch (token.Kind) {
        case TokenKind::Text:
            advance();
            return std::make_unique<LiteralNode>(token.Text);
        case TokenKind::Number: {
            advance();
            bool ok = false;
            QVariant value;
            // A dot selects double and anything else qint64, so "-12" becomes qint64 -12 and "1.5"
            // becomes double 1.5. Digits too large for qint64 make toLongLong fail and end in "bad
            // number".
            if (token.Text.contains(u'.')) {
                const double d = token.Text.toDouble(&ok);
                value = negative ? -d : d;
            } else {
                const qint64 n = token.Text.toLongLong(&ok);
                value = negative ? -n : n;
            }
            if (!ok)
                fail(QStringLiteral("bad number '%1'").arg(token.Text));
            return std::make_unique<LiteralNode>(value);
        }
        case TokenKind::Name: {
            // Unquoted true, false and null are literals, while [null] goes to the resolver as a
            // field name.
            if (!token.Quoted) {
                if (isKeyword("true") || isKeyword("false")) {
                    const bool b = isKeyword("true");
                    advance();
                    return std::make_unique<LiteralNode>(b);
                }
                if (isKeyword("null")) {
                    advance();
                    return std::make_unique<LiteralNode>(QVariant());
                }
            }
            // The resolver returns a column index, and any negative value means the name is
            // unknown.
            const int index = m_resolve(token.Text);
            if (index < 0)
                fail(QStringLiteral("unknown field '%1'").arg(token.Text));
            advance();
            return std::make_unique<FieldNode>(index);
        }
        default:
            fail(m_token.Kind == TokenKind::End ? QStringLiteral("unexpected end")
                                                : QStringLiteral("unexpected '%1'").arg(m_token.Text));
        }
    }

    const QString &m_text;
    const FilterExpression::FieldResolver &m_resolve;
    qsizetype m_pos = 0;
    Token m_token;
    int m_depth = 0;
    int m_operators = 0;
};

} // namespace

FilterExpression::FilterExpression(const QString &text, const FieldResolver &resolve)
{
    // Blank text leaves m_root empty, and Matches then accepts every row. Syntax errors throw out
    // of this constructor.
    if (text.trimmed().isEmpty())
        return;
    m_root = Parser(text, resolve).parse();
}

FilterExpression::~FilterExpression() = default;

bool FilterExpression::Matches(std::span<const QVariant> row) const
{
    if (!m_root)
        return true;
    const Truth t = m_root->Test(row);
    // Unknown counts as no match, so rows with a NULL A are dropped by both "A = 1" and "NOT (A =
    // 1)".
    return t && *t;
}

} // namespace halvex::db
