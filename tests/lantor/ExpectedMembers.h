/*
 * Declares hand-written member lists for the two invoice interfaces, one row per member and
 * access. A property that can be written has two rows under the same name and DISPID, a Get and a
 * Put, so ids are not unique per row. A property's read and write may also be handled differently,
 * as with InvKind in kSBInvoiceMembers, whose read is Local and write Forward. Rows follow
 * interface order, not DISPID order: Month (1) comes after MoveToPos (17), ListCount (90) comes
 * after DataMigration (103), and ConnectKP carries 0x60020000 instead of a small id. Methods carry
 * VT_EMPTY and list their parameters in call order, and the fake server builds its name lists from
 * these tables.
 */
#pragma once

// The members of the two invoice interfaces as the server must offer them, written out by hand
// in interface order: name, DISPID, kind, the value's type (reads and writes), the parameters
// (methods), the help string, and whether the server answers it itself. Kept apart from the
// server's own member tables so that a wrong row there shows.

#include "platform/automation/Dispatch.h"

#include <vector>

namespace halvex::test {

using automation::Access;
using automation::VARTYPE;
using automation::VT_BSTR;
using automation::VT_DATE;
using automation::VT_EMPTY;
using automation::VT_I2;
using automation::VT_I4;
using automation::VT_R8;

// In kSBInvoiceMembers only ConnectKP, InvKind's read, both CertPassword rows, GetLists and
// ListCount are Local; every other row is Forward.
enum Handling
{
    Forward,
    Local
};

// One method parameter: its name and the variant type it is passed as.
struct ExpectedParam
{
    const char *name;
    VARTYPE vt;
};

// One row per member and access, so a writable property appears twice.
struct ExpectedMember
{
    // FakeDravel matches names exactly, with case, so the spelling here matters.
    const char *name;
    // Shared by a property's Get and Put rows.
    automation::DISPID id;
    // In both tables every Put row directly follows the Get row of the same property.
    Access access;
    // Value type for Get and Put rows; VT_EMPTY for every method in these tables.
    VARTYPE vt;
    // Empty for properties; for methods the parameters in call order, as with Decrypt's four.
    std::vector<ExpectedParam> params;
    // Empty text where the interface gives no help string.
    const char *help;
    Handling handling;
};

// clang-format off
inline const std::vector<ExpectedMember> kSBInvoiceMembers = {
    {"ConnectKP", 0x60020000, Access::Method, VT_EMPTY, {}, "", Local},
    {"DisconnectKP", 2, Access::Method, VT_EMPTY, {}, "", Forward},
    {"Count", 4, Access::Get, VT_I4, {}, "", Forward},
    {"Index", 5, Access::Get, VT_I4, {}, "", Forward},
    {"TypeCode", 6, Access::Get, VT_BSTR, {}, "", Forward},
    {"InvNo", 7, Access::Get, VT_BSTR, {}, "", Forward},
    {"InvDate", 8, Access::Get, VT_DATE, {}, "", Forward},
    {"BuyTaxCode", 9, Access::Get, VT_BSTR, {}, "", Forward},
    {"Buyer", 10, Access::Get, VT_BSTR, {}, "", Forward},
    {"WareName", 11, Access::Get, VT_BSTR, {}, "", Forward},
    {"Amount", 12, Access::Get, VT_R8, {}, "", Forward},
    {"TaxRate", 13, Access::Get, VT_I2, {}, "", Forward},
    {"Tax", 14, Access::Get, VT_R8, {}, "", Forward},
    {"MemoText", 15, Access::Get, VT_BSTR, {}, "", Forward},
    {"RetCode", 16, Access::Get, VT_I2, {}, "", Forward},
    {"MoveToPos", 17, Access::Method, VT_EMPTY, {{"Index", VT_I4}}, "", Forward},
    {"Month", 1, Access::Get, VT_I2, {}, "", Forward},
    {"Month", 1, Access::Put, VT_I2, {}, "", Forward},
    {"WriteSInvXML", 3, Access::Method, VT_EMPTY, {}, "", Forward},
    {"XMLFilePath", 18, Access::Get, VT_BSTR, {}, "", Forward},
    {"XMLFilePath", 18, Access::Put, VT_BSTR, {}, "", Forward},
    {"XMLFileName", 19, Access::Get, VT_BSTR, {}, "", Forward},
    {"GetDetails", 20, Access::Method, VT_EMPTY, {{"Index", VT_I4}}, "", Forward},
    {"DetailCount", 21, Access::Get, VT_I4, {}, "", Forward},
    {"Wares_WareName", 22, Access::Get, VT_BSTR, {}, "", Forward},
    {"Wares_Amount", 23, Access::Get, VT_R8, {}, "", Forward},
    {"Wares_LineType", 24, Access::Get, VT_I2, {}, "", Forward},
    {"Wares_Number", 25, Access::Get, VT_R8, {}, "", Forward},
    {"Wares_Price", 26, Access::Get, VT_R8, {}, "", Forward},
    {"Wares_Standard", 27, Access::Get, VT_BSTR, {}, "", Forward},
    {"Wares_Tax", 28, Access::Get, VT_R8, {}, "", Forward},
    {"Wares_TaxItem", 29, Access::Get, VT_BSTR, {}, "", Forward},
    {"Wares_TaxRate", 30, Access::Get, VT_I2, {}, "", Forward},
    {"Wares_TaxTag", 31, Access::Get, VT_I2, {}, "", Forward},
    {"Wares_Unit", 32, Access::Get, VT_BSTR, {}, "", Forward},
    {"WriteSInvTxt", 33, Access::Method, VT_EMPTY, {}, "", Forward},
    {"Memo", 34, Access::Get, VT_BSTR, {}, "", Forward},
    {"InvKind", 35, Access::Get, VT_I2, {}, "", Local},
    {"InvKind", 35, Access::Put, VT_I2, {}, "", Forward},
    {"CodeFilter", 36, Access::Get, VT_BSTR, {}, "", Forward},
    {"CodeFilter", 36, Access::Put, VT_BSTR, {}, "", Forward},
    {"BuyerAddress", 37, Access::Get, VT_BSTR, {}, "", Forward},
    {"BuyerAccounts", 38, Access::Get, VT_BSTR, {}, "", Forward},
    {"Seller", 39, Access::Get, VT_BSTR, {}, "", Forward},
    {"SellerTaxCode", 40, Access::Get, VT_BSTR, {}, "", Forward},
    {"SellerAddress", 41, Access::Get, VT_BSTR, {}, "", Forward},
    {"SellerAccounts", 42, Access::Get, VT_BSTR, {}, "", Forward},
    {"CertPassword", 43, Access::Get, VT_BSTR, {}, "", Local},
    {"CertPassword", 43, Access::Put, VT_BSTR, {}, "", Local},
    {"DraweeTaxCode", 44, Access::Get, VT_BSTR, {}, "实际受票方税号（货运发票）", Forward},
    {"DraweeName", 45, Access::Get, VT_BSTR, {}, "实际受票方名称（货运发票）", Forward},
    {"CarrierTaxCode", 46, Access::Get, VT_BSTR, {}, "承运人税号", Forward},
    {"CarrierName", 47, Access::Get, VT_BSTR, {}, "承运人名称", Forward},
    {"ReceiverTaxCode", 48, Access::Get, VT_BSTR, {}, "收货人税号", Forward},
    {"ReceiverName", 49, Access::Get, VT_BSTR, {}, "收货人名称", Forward},
    {"DeliverTaxCode", 50, Access::Get, VT_BSTR, {}, "发货人税号", Forward},
    {"DeliverName", 51, Access::Get, VT_BSTR, {}, "发货人名称", Forward},
    {"Stations", 52, Access::Get, VT_BSTR, {}, "起始、经由地、终点", Forward},
    {"CargoDescription", 53, Access::Get, VT_BSTR, {}, "运输货物信息", Forward},
    {"AmountHY", 54, Access::Get, VT_R8, {}, "金额", Forward},
    {"Rate", 55, Access::Get, VT_I2, {}, "税率", Forward},
    {"TaxHY", 56, Access::Get, VT_R8, {}, "税额", Forward},
    {"Machine", 57, Access::Get, VT_BSTR, {}, "机器编号", Forward},
    {"CargoNumber", 58, Access::Get, VT_BSTR, {}, "车种车号", Forward},
    {"CargoLoad", 59, Access::Get, VT_BSTR, {}, "车船吨位", Forward},
    {"ItemName", 60, Access::Get, VT_BSTR, {}, "费用项目名称", Forward},
    {"ItemPrice", 61, Access::Get, VT_R8, {}, "费用项目金额", Forward},
    {"JQBH_JDC", 62, Access::Get, VT_BSTR, {}, "机器编号", Forward},
    {"SKM_JDC", 63, Access::Get, VT_BSTR, {}, "税控码", Forward},
    {"GFMC_JDC", 64, Access::Get, VT_BSTR, {}, "购方名称", Forward},
    {"SFZHM_JDC", 65, Access::Get, VT_BSTR, {}, "身份证号码", Forward},
    {"CLLX_JDC", 66, Access::Get, VT_BSTR, {}, "车辆类型", Forward},
    {"CPXH_JDC", 67, Access::Get, VT_BSTR, {}, "厂牌型号", Forward},
    {"CD_JDC", 68, Access::Get, VT_BSTR, {}, "产地", Forward},
    {"HGZH_JDC", 69, Access::Get, VT_BSTR, {}, "合格证书", Forward},
    {"JKZMSH_JDC", 70, Access::Get, VT_BSTR, {}, "进口证明书号", Forward},
    {"SJDH_JDC", 71, Access::Get, VT_BSTR, {}, "商检单号", Forward},
    {"FDJHM_JDC", 72, Access::Get, VT_BSTR, {}, "发动机号码", Forward},
    {"CJHM_JDC", 73, Access::Get, VT_BSTR, {}, "车架号码", Forward},
    {"XHDWMC_JDC", 74, Access::Get, VT_BSTR, {}, "销货单位名称", Forward},
    {"NSRSBH_JDC", 75, Access::Get, VT_BSTR, {}, "纳税人识别号", Forward},
    {"DZ_JDC", 76, Access::Get, VT_BSTR, {}, "地址", Forward},
    {"DH_JDC", 77, Access::Get, VT_BSTR, {}, "电话", Forward},
    {"KHYHMC_JDC", 78, Access::Get, VT_BSTR, {}, "开户银行", Forward},
    {"ZH_JDC", 79, Access::Get, VT_BSTR, {}, "账号", Forward},
    {"JSHJ_JDC", 80, Access::Get, VT_R8, {}, "价税合计", Forward},
    {"SLV_JDC", 81, Access::Get, VT_I2, {}, "税率", Forward},
    {"SWJGDM_JDC", 82, Access::Get, VT_BSTR, {}, "税务机关代码", Forward},
    {"SWJGMC_JDC", 83, Access::Get, VT_BSTR, {}, "税务机关名称", Forward},
    {"WSPZHM_JDC", 84, Access::Get, VT_BSTR, {}, "完税凭证号码", Forward},
    {"KPR_JDC", 85, Access::Get, VT_BSTR, {}, "开票人", Forward},
    {"Bszt", 86, Access::Get, VT_I2, {}, "报送状态", Forward},
    {"MachineNum", 87, Access::Get, VT_I4, {}, "开票机号", Forward},
    {"CardTime", 88, Access::Get, VT_BSTR, {}, "金税盘时间", Forward},
    {"KPR", 91, Access::Get, VT_BSTR, {}, "开票人", Forward},
    {"FHR", 92, Access::Get, VT_BSTR, {}, "复核人", Forward},
    {"SKR", 93, Access::Get, VT_BSTR, {}, "收款人", Forward},
    {"Zfbz", 94, Access::Get, VT_I2, {}, "", Forward},
    {"Xfbz", 95, Access::Get, VT_I2, {}, "修复标志", Forward},
    {"Dybz", 96, Access::Get, VT_I2, {}, "打印标志", Forward},
    {"ListFlag", 97, Access::Get, VT_I2, {}, "清单标志", Forward},
    {"SWJGMC_HY", 98, Access::Get, VT_BSTR, {}, "主管税务机关名称", Forward},
    {"SWJGDM_HY", 99, Access::Get, VT_BSTR, {}, "主管税务机关代码", Forward},
    {"HJSE_JDC", 100, Access::Get, VT_R8, {}, "合计税额", Forward},
    {"GetLists", 101, Access::Method, VT_EMPTY, {{"Index", VT_I4}}, "", Local},
    {"TaxDataOut", 102, Access::Method, VT_EMPTY, {{"Check", VT_BSTR}}, "报税资料传出接口", Forward},
    {"DataMigration", 103, Access::Method, VT_EMPTY, {}, "数据迁移接口", Forward},
    {"ListCount", 90, Access::Get, VT_I4, {}, "清单行数", Local},
    {"TaxCode", 104, Access::Get, VT_BSTR, {}, "金税盘税号", Forward},
    {"DW_JDC", 105, Access::Get, VT_BSTR, {}, "吨位（机动车）", Forward},
    {"XCRS_JDC", 106, Access::Get, VT_BSTR, {}, "限乘人数（机动车）", Forward},
    {"Year", 108, Access::Get, VT_I2, {}, "", Forward},
    {"Year", 108, Access::Put, VT_I2, {}, "", Forward},
    {"BillNumber", 109, Access::Get, VT_BSTR, {}, "销售单据编号", Forward},
    {"SCCJMC_JDC", 110, Access::Get, VT_BSTR, {}, "生产厂家名称", Forward},
    {"GFNSRSBH_JDC", 111, Access::Get, VT_BSTR, {}, "购方纳税人识别号", Forward},
    {"Decrypt", 89, Access::Method, VT_EMPTY, {{"InvType", VT_BSTR}, {"InvNo", VT_I4}, {"HexString", VT_BSTR}, {"Check", VT_BSTR}}, "", Forward},
    {"DecryptedString", 107, Access::Get, VT_BSTR, {}, "", Forward},
    {"InvoiceDataStream", 112, Access::Get, VT_BSTR, {}, "传出的发票数据XML串", Forward},
    {"InvoiceDataOut", 113, Access::Method, VT_EMPTY, {{"InvKind", VT_BSTR}, {"StartTime", VT_BSTR}, {"EndTime", VT_BSTR}}, "传出发票数据（A6）", Forward},
};

// The second interface's list, with ids from 1 and Month (4) listed after RetCode (12). InvKind is
// read-only here, having no Put row, and Machine is a 16-bit integer rather than a text. The Local
// rows are ConnectKP, InvKind and both CertPassword rows.
inline const std::vector<ExpectedMember> kRepSegmentMembers = {
    {"ConnectKP", 1, Access::Method, VT_EMPTY, {}, "", Local},
    {"DisconnectKP", 2, Access::Method, VT_EMPTY, {}, "", Forward},
    {"MoveToPos", 3, Access::Method, VT_EMPTY, {{"Index", VT_I4}}, "", Forward},
    {"Count", 5, Access::Get, VT_I4, {}, "", Forward},
    {"Index", 6, Access::Get, VT_I4, {}, "", Forward},
    {"TypeCode", 7, Access::Get, VT_BSTR, {}, "", Forward},
    {"StartNo", 8, Access::Get, VT_BSTR, {}, "", Forward},
    {"SegAttr", 9, Access::Get, VT_BSTR, {}, "", Forward},
    {"Machine", 10, Access::Get, VT_I2, {}, "", Forward},
    {"Numbers", 11, Access::Get, VT_I4, {}, "", Forward},
    {"RetCode", 12, Access::Get, VT_I2, {}, "", Forward},
    {"Month", 4, Access::Get, VT_I2, {}, "", Forward},
    {"Month", 4, Access::Put, VT_I2, {}, "", Forward},
    {"InvKind", 13, Access::Get, VT_I2, {}, "", Local},
    {"CertPassword", 14, Access::Get, VT_BSTR, {}, "", Local},
    {"CertPassword", 14, Access::Put, VT_BSTR, {}, "", Local},
};
// clang-format on

} // namespace halvex::test
