#pragma once

#include "HalvexCoreExport.h"
#include "products/tresk/ui/formTreskShow.h"

// Asks the user to confirm an issued invoice, with its code and number in large type.
class HALVEX_CORE_EXPORT TTreskKptsShowForm : public TtreskShowForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTreskKptsShowForm(QWidget *AOwner = nullptr);

    // Shows the box modally and returns its result. Empty Msg or Hint keep the design texts.
    // While another presenter than the skinned one is installed (tests, headless runs), the
    // question goes to that presenter as one text.
    static int FormShowQuestion(QWidget *Parent, const QString &InvoiceCode, const QString &InvoiceNumber,
                                int Buttons, const QString &Caption, const QString &Msg, const QString &Hint);

    QLabel *lbl1 = nullptr;
    QLabel *lbl2 = nullptr;
    QLabel *lbl3 = nullptr;
    QLabel *lblFpdm = nullptr;
    QLabel *lblFphm = nullptr;

protected:
    void FormShow() override;
    void LayoutBox() override;
};
