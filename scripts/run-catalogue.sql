INSERT INTO Category (Category, CatType, Level, "Index", Parent, Label, Description, ImageIndex2, MenuIndex, MenuLevel) VALUES ('DEMO_TAX', 2, 1, 0, NULL, '涉税业务', '申报、缴款和查询', 0, 0, 1);
INSERT INTO Category (Category, CatType, Level, "Index", Parent, Label, Description, ImageIndex2, MenuIndex, MenuLevel) VALUES ('DEMO_DECLARE', 2, 2, 0, 'DEMO_TAX', '申报缴款', '网上申报', -1, 0, 2);
INSERT INTO Category (Category, CatType, Level, "Index", Parent, Label, Description, ImageIndex2, MenuIndex, MenuLevel) VALUES ('DEMO_QUERY', 1, 2, 1, 'DEMO_TAX', '查询统计', '', -1, 0, 2);
INSERT INTO Category (Category, CatType, Level, "Index", Parent, Label, Description, ImageIndex2, MenuIndex, MenuLevel) VALUES ('DEMO_TOOLS', 3, 1, 1, NULL, '常用工具', '', -1, 1, 1);
INSERT INTO Category (Category, CatType, Level, "Index", Parent, Label, Description, ImageIndex2, MenuIndex, MenuLevel) VALUES ('DEMO_LINKS', 3, 2, 0, 'DEMO_TOOLS', '我的链接', '', -1, 0, 2);
INSERT INTO Module (ID, Category, ModuleName, DisplayName, Description, "Index", ModuleType, ActionType, URL) VALUES (1000, 'DEMO_DECLARE', 'DEMO_VAT', '增值税申报', '增值税纳税申报', 0, 1, 6, 'https://example.com/vat');
INSERT INTO Module (ID, Category, ModuleName, DisplayName, Description, "Index", ModuleType, ActionType, URL) VALUES (1001, 'DEMO_DECLARE', 'DEMO_CIT', '企业所得税申报', '', 1, 1, 6, 'https://example.com/cit');
INSERT INTO Module (ID, Category, ModuleName, DisplayName, Description, "Index", ModuleType, ActionType, URL) VALUES (1002, 'DEMO_QUERY', 'DEMO_HISTORY', '申报记录查询', '', 0, 1, 6, 'https://example.com/history');
INSERT INTO Module (ID, Category, ModuleName, DisplayName, Description, "Index", ModuleType, ActionType, URL) VALUES (1003, 'DEMO_LINKS', 'DEMO_SITE', '税务网站', '', 0, 3, 6, 'https://example.com/');
