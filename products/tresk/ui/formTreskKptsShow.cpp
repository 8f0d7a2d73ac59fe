/*
 * A confirmation box for an issued invoice built on TtreskShowForm. The constructor adds rows for
 * the invoice code and number to the base form's message panel, and this form's LayoutBox places
 * them under the message line. FormShowQuestion fills in the box and runs it modally. When a
 * presenter other than the skinned one is installed, it sends the same content as a single text
 * instead.
 */
#include "products/tresk/ui/formTreskKptsShow.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text, int pointSize = 0, bool bold = false)
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(QLatin1String(name));
    // Leaves the label's inherited font alone unless a size or bold is asked for; a pointSize of 0
    // keeps the inherited size.
    if (pointSize > 0 || bold) {
        QFont font = result->font();
        if (pointSize > 0)
            font.setPointSize(pointSize);
        font.setBold(bold);
        result->setFont(font);
    }
    return result;
}

} // namespace

TTreskKptsShowForm::TTreskKptsShowForm(QWidget *AOwner) : TtreskShowForm(AOwner)
{
    setWindowTitle(QStringLiteral("开具提示信息"));
    labCap->setText(QStringLiteral("询问信息"));
    setMsgInfo(QStringLiteral("开具的发票信息为："));
    labMsgContact->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl1 = label(Panel3, "lbl1", QStringLiteral("发票代码："));
    lbl2 = label(Panel3, "lbl2", QStringLiteral("发票号码："));
    lblFpdm = label(Panel3, "lblFpdm", QString(), 14, true);
    lblFphm = label(Panel3, "lblFphm", QString(), 14, true);
    QPalette maroon = lblFphm->palette();
    maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lblFphm->setPalette(maroon);
    lbl3 = label(Panel3, "lbl3", QStringLiteral("请确认电子票号跟纸质票号是否一致。"));
    lbl3->setWordWrap(true);
    resize(390, 167);
}

void TTreskKptsShowForm::LayoutBox()
{
    TtreskShowForm::LayoutBox();
    // lbl3 is created last in the constructor, so while it is still null none of this form's rows
    // exist to be placed.
    if (!lbl3)
        return;
    const int w = Panel3->width();
    labMsgContact->setGeometry(0, 6, w, 22);
    lbl1->setGeometry(0, 32, 70, 24);
    // With the designed width of 390, Panel3 is 388 - 65 - 25 = 298 wide, so the code and number
    // fields get 298 - 70 = 228 pixels after their 70-pixel captions.
    lblFpdm->setGeometry(70, 30, qMax(0, w - 70), 26);
    lbl2->setGeometry(0, 58, 70, 24);
    lblFphm->setGeometry(70, 56, qMax(0, w - 70), 26);
    // The hint takes whatever height lies below 84; at the designed height Panel3 is 167 - 34 - 30
    // = 103 tall, which leaves 19.
    lbl3->setGeometry(0, 84, w, qMax(0, Panel3->height() - 84));
}

void TTreskKptsShowForm::FormShow()
{
    // Only the question modes the invoice box knows; it keeps its designed size.
    if (FQuestionMode == mbsOKCancel || FQuestionMode == mbsYesNoCancel || FQuestionMode == mbsYesNo)
        SetResults();
    // Unlike the base FormShow, this skips CalcBoxSize and does not move the icons. Modes outside
    // the three leave FCloseType, FOK and FCancel as they were.
    ShowIcon();
}

int TTreskKptsShowForm::FormShowQuestion(QWidget *Parent, const QString &InvoiceCode,
                                         const QString &InvoiceNumber, int Buttons, const QString &Caption,
                                         const QString &Msg, const QString &Hint)
{
    const QString caption = Caption.isEmpty() ? QGuiApplication::applicationDisplayName() : Caption;
    // Compares addresses, so only the exact singleton returned by TreskShowPresenter counts as the
    // skinned presenter.
    if (&MessagePresenter() != &TreskShowPresenter()) {
        const QString text = (Msg.isEmpty() ? QStringLiteral("开具的发票信息为：") : Msg) +
                             QStringLiteral("\n发票代码：") + InvoiceCode + QStringLiteral("\n发票号码：") +
                             InvoiceNumber + QLatin1Char('\n') +
                             (Hint.isEmpty() ? QStringLiteral("请确认电子票号跟纸质票号是否一致。") : Hint);
        return PresentMessage(TMessageKind::Question, caption, text, Buttons, Parent);
    }
    THalvexFormPtr<TTreskKptsShowForm> box(NewHalvexForm<TTreskKptsShowForm>(Parent));
    box->FQuestionMode = Buttons;
    box->labCap->setText(caption);
    if (!Msg.isEmpty())
        box->setMsgInfo(Msg);
    if (!Hint.isEmpty())
        box->lbl3->setText(Hint);
    // Index 3 selects img3, which holds the standard question icon.
    box->IcoIndex = 3;
    box->lblFpdm->setText(InvoiceCode);
    box->lblFphm->setText(InvoiceNumber);
    box->ShowModal();
    // The result is FOK or FCancel as SetResults mapped them for Buttons, or the close value when
    // the box was closed another way.
    return box->FCloseType;
}
