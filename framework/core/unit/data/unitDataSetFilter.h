#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <span>

// The filter expressions of THalvexDataSet (grammar in unitHalvexDataSet.h). Internal to the core.
namespace halvex::db {

class FilterNode;

class FilterExpression
{
public:
    // Resolves a field name (case-insensitive) to a column index, -1 when unknown.
    using FieldResolver = std::function<int(const QString &name)>;

    // Parses the text; throws EDatabaseError on a syntax error or an unknown field.
    FilterExpression(const QString &text, const FieldResolver &resolve);
    ~FilterExpression();

    // True when the expression is true for the row (NULL comparisons are not true).
    bool Matches(std::span<const QVariant> row) const;

private:
    std::unique_ptr<FilterNode> m_root;
};

// LIKE with % (any run) and _ (one character), case-sensitive unless told otherwise.
bool LikeMatch(const QString &text, const QString &pattern, Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace halvex::db
