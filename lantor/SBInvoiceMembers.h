#pragma once

// The members of the dual interface ISBInvoice in interface order, which is also the order of
// its function table: GET(name, DISPID, handling, type, help string), PUT(...), and
// METHOD(name, DISPID, handling, parameters, arguments, help string). Handling Forward passes
// the member to the outside object by name; Local members are answered by the object itself.
// Each expansion of this one table makes the interface, its dispatch table and its
// implementation.
// clang-format off
#define LANTOR_SBINVOICE_MEMBERS(GET, PUT, METHOD) \
    METHOD(ConnectKP, 0x60020000, Local, (), (), "") \
    METHOD(DisconnectKP, 2, Forward, (), (), "") \
    GET(Count, 4, Forward, Long, "") \
    GET(Index, 5, Forward, Long, "") \
    GET(TypeCode, 6, Forward, Text, "") \
    GET(InvNo, 7, Forward, Text, "") \
    GET(InvDate, 8, Forward, Date, "") \
    GET(BuyTaxCode, 9, Forward, Text, "") \
    GET(Buyer, 10, Forward, Text, "") \
    GET(WareName, 11, Forward, Text, "") \
    GET(Amount, 12, Forward, Double, "") \
    GET(TaxRate, 13, Forward, Short, "") \
    GET(Tax, 14, Forward, Double, "") \
    GET(MemoText, 15, Forward, Text, "") \
    GET(RetCode, 16, Forward, Short, "") \
    METHOD(MoveToPos, 17, Forward, (LONG Index), (Index), "") \
    GET(Month, 1, Forward, Short, "") \
    PUT(Month, 1, Forward, Short, "") \
    METHOD(WriteSInvXML, 3, Forward, (), (), "") \
    GET(XMLFilePath, 18, Forward, Text, "") \
    PUT(XMLFilePath, 18, Forward, Text, "") \
    GET(XMLFileName, 19, Forward, Text, "") \
    METHOD(GetDetails, 20, Forward, (LONG Index), (Index), "") \
    GET(DetailCount, 21, Forward, Long, "") \
    GET(Wares_WareName, 22, Forward, Text, "") \
    GET(Wares_Amount, 23, Forward, Double, "") \
    GET(Wares_LineType, 24, Forward, Short, "") \
    GET(Wares_Number, 25, Forward, Double, "") \
    GET(Wares_Price, 26, Forward, Double, "") \
    GET(Wares_Standard, 27, Forward, Text, "") \
    GET(Wares_Tax, 28, Forward, Double, "") \
    GET(Wares_TaxItem, 29, Forward, Text, "") \
    GET(Wares_TaxRate, 30, Forward, Short, "") \
    GET(Wares_TaxTag, 31, Forward, Short, "") \
    GET(Wares_Unit, 32, Forward, Text, "") \
    METHOD(WriteSInvTxt, 33, Forward, (), (), "") \
    GET(Memo, 34, Forward, Text, "") \
    GET(InvKind, 35, Local, Short, "") \
    PUT(InvKind, 35, Forward, Short, "") \
    GET(CodeFilter, 36, Forward, Text, "") \
    PUT(CodeFilter, 36, Forward, Text, "") \
    GET(BuyerAddress, 37, Forward, Text, "") \
    GET(BuyerAccounts, 38, Forward, Text, "") \
    GET(Seller, 39, Forward, Text, "") \
    GET(SellerTaxCode, 40, Forward, Text, "") \
    GET(SellerAddress, 41, Forward, Text, "") \
    GET(SellerAccounts, 42, Forward, Text, "") \
    GET(CertPassword, 43, Local, Text, "") \
    PUT(CertPassword, 43, Local, Text, "") \
    GET(DraweeTaxCode, 44, Forward, Text, "实际受票方税号（货运发票）") \
    GET(DraweeName, 45, Forward, Text, "实际受票方名称（货运发票）") \
    GET(CarrierTaxCode, 46, Forward, Text, "承运人税号") \
    GET(CarrierName, 47, Forward, Text, "承运人名称") \
    GET(ReceiverTaxCode, 48, Forward, Text, "收货人税号") \
    GET(ReceiverName, 49, Forward, Text, "收货人名称") \
    GET(DeliverTaxCode, 50, Forward, Text, "发货人税号") \
    GET(DeliverName, 51, Forward, Text, "发货人名称") \
    GET(Stations, 52, Forward, Text, "起始、经由地、终点") \
    GET(CargoDescription, 53, Forward, Text, "运输货物信息") \
    GET(AmountHY, 54, Forward, Double, "金额") \
    GET(Rate, 55, Forward, Short, "税率") \
    GET(TaxHY, 56, Forward, Double, "税额") \
    GET(Machine, 57, Forward, Text, "机器编号") \
    GET(CargoNumber, 58, Forward, Text, "车种车号") \
    GET(CargoLoad, 59, Forward, Text, "车船吨位") \
    GET(ItemName, 60, Forward, Text, "费用项目名称") \
    GET(ItemPrice, 61, Forward, Double, "费用项目金额") \
    GET(JQBH_JDC, 62, Forward, Text, "机器编号") \
    GET(SKM_JDC, 63, Forward, Text, "税控码") \
    GET(GFMC_JDC, 64, Forward, Text, "购方名称") \
    GET(SFZHM_JDC, 65, Forward, Text, "身份证号码") \
    GET(CLLX_JDC, 66, Forward, Text, "车辆类型") \
    GET(CPXH_JDC, 67, Forward, Text, "厂牌型号") \
    GET(CD_JDC, 68, Forward, Text, "产地") \
    GET(HGZH_JDC, 69, Forward, Text, "合格证书") \
    GET(JKZMSH_JDC, 70, Forward, Text, "进口证明书号") \
    GET(SJDH_JDC, 71, Forward, Text, "商检单号") \
    GET(FDJHM_JDC, 72, Forward, Text, "发动机号码") \
    GET(CJHM_JDC, 73, Forward, Text, "车架号码") \
    GET(XHDWMC_JDC, 74, Forward, Text, "销货单位名称") \
    GET(NSRSBH_JDC, 75, Forward, Text, "纳税人识别号") \
    GET(DZ_JDC, 76, Forward, Text, "地址") \
    GET(DH_JDC, 77, Forward, Text, "电话") \
    GET(KHYHMC_JDC, 78, Forward, Text, "开户银行") \
    GET(ZH_JDC, 79, Forward, Text, "账号") \
    GET(JSHJ_JDC, 80, Forward, Double, "价税合计") \
    GET(SLV_JDC, 81, Forward, Short, "税率") \
    GET(SWJGDM_JDC, 82, Forward, Text, "税务机关代码") \
    GET(SWJGMC_JDC, 83, Forward, Text, "税务机关名称") \
    GET(WSPZHM_JDC, 84, Forward, Text, "完税凭证号码") \
    GET(KPR_JDC, 85, Forward, Text, "开票人") \
    GET(Bszt, 86, Forward, Short, "报送状态") \
    GET(MachineNum, 87, Forward, Long, "开票机号") \
    GET(CardTime, 88, Forward, Text, "金税盘时间") \
    GET(KPR, 91, Forward, Text, "开票人") \
    GET(FHR, 92, Forward, Text, "复核人") \
    GET(SKR, 93, Forward, Text, "收款人") \
    GET(Zfbz, 94, Forward, Short, "") \
    GET(Xfbz, 95, Forward, Short, "修复标志") \
    GET(Dybz, 96, Forward, Short, "打印标志") \
    GET(ListFlag, 97, Forward, Short, "清单标志") \
    GET(SWJGMC_HY, 98, Forward, Text, "主管税务机关名称") \
    GET(SWJGDM_HY, 99, Forward, Text, "主管税务机关代码") \
    GET(HJSE_JDC, 100, Forward, Double, "合计税额") \
    METHOD(GetLists, 101, Local, (LONG Index), (Index), "") \
    METHOD(TaxDataOut, 102, Forward, (BSTR Check), (Check), "报税资料传出接口") \
    METHOD(DataMigration, 103, Forward, (), (), "数据迁移接口") \
    GET(ListCount, 90, Local, Long, "清单行数") \
    GET(TaxCode, 104, Forward, Text, "金税盘税号") \
    GET(DW_JDC, 105, Forward, Text, "吨位（机动车）") \
    GET(XCRS_JDC, 106, Forward, Text, "限乘人数（机动车）") \
    GET(Year, 108, Forward, Short, "") \
    PUT(Year, 108, Forward, Short, "") \
    GET(BillNumber, 109, Forward, Text, "销售单据编号") \
    GET(SCCJMC_JDC, 110, Forward, Text, "生产厂家名称") \
    GET(GFNSRSBH_JDC, 111, Forward, Text, "购方纳税人识别号") \
    METHOD(Decrypt, 89, Forward, (BSTR InvType, LONG InvNo, BSTR HexString, BSTR Check), (InvType, InvNo, HexString, Check), "") \
    GET(DecryptedString, 107, Forward, Text, "") \
    GET(InvoiceDataStream, 112, Forward, Text, "传出的发票数据XML串") \
    METHOD(InvoiceDataOut, 113, Forward, (BSTR InvKind, BSTR StartTime, BSTR EndTime), (InvKind, StartTime, EndTime), "传出发票数据（A6）")
// clang-format on
