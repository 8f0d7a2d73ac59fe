-- Schema of the local database HalvexDB (SQLCipher, SQLite 3.15 dialect).
-- Booleans are BOOLEAN columns holding 1/0; dates are DATETIME columns holding the text
-- "yyyy-MM-dd HH:mm:ss". Raise user_version whenever a table or column changes.
PRAGMA user_version = 1;

-- Settings: global rows (UserID 0) and per-user rows; user 1's rows are the new users' template.
CREATE TABLE SystemConfig (
    UserID INTEGER NOT NULL DEFAULT 0,
    Category VARCHAR(40) NOT NULL,
    Name VARCHAR(80) NOT NULL,
    Label VARCHAR(255),
    Description VARCHAR(1024),
    DefaultValue TEXT,
    Value TEXT,
    Internal BOOLEAN NOT NULL DEFAULT 0,
    PRIMARY KEY (UserID, Category, Name)
);

-- Lookup lists: the rows of one list share a Name.
CREATE TABLE CodeTable (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name VARCHAR(60) NOT NULL,
    Code VARCHAR(120) NOT NULL,
    Description VARCHAR(255)
);
CREATE INDEX CodeTableName ON CodeTable (Name);

-- Module catalogue.
CREATE TABLE Category (
    Category VARCHAR(40) NOT NULL PRIMARY KEY,
    CatType INTEGER NOT NULL DEFAULT 0,
    Level INTEGER NOT NULL DEFAULT 0,
    "Index" INTEGER NOT NULL DEFAULT 0,
    Parent VARCHAR(40),
    Label VARCHAR(120),
    Description VARCHAR(255),
    ImageIndex INTEGER NOT NULL DEFAULT -1,
    ImageIndex2 INTEGER NOT NULL DEFAULT -1,
    MenuIndex INTEGER NOT NULL DEFAULT -1,
    MenuLevel INTEGER NOT NULL DEFAULT 0,
    MenuCaption VARCHAR(120),
    VisibleFilter VARCHAR(40),
    EnabledFilter VARCHAR(40),
    Version INTEGER NOT NULL DEFAULT 0,
    Active BOOLEAN NOT NULL DEFAULT 1,
    visibleMark INTEGER NOT NULL DEFAULT 1,
    DesktopMenuIndex INTEGER NOT NULL DEFAULT -1,
    Dynamic BOOLEAN NOT NULL DEFAULT 0,
    Expanded BOOLEAN NOT NULL DEFAULT 1
);

-- ID follows the catalogue's own rule (1000 for the first, else MAX + 1), so no AUTOINCREMENT.
CREATE TABLE Module (
    ID INTEGER NOT NULL PRIMARY KEY,
    Category VARCHAR(40),
    ModuleName VARCHAR(80) NOT NULL UNIQUE,
    DisplayName VARCHAR(120),
    Description VARCHAR(255),
    FormTypeID INTEGER NOT NULL DEFAULT 0,
    URL TEXT,
    Active BOOLEAN NOT NULL DEFAULT 1,
    StartupIndex INTEGER NOT NULL DEFAULT 0,
    ModuleType INTEGER NOT NULL DEFAULT 0,
    ExtProps TEXT,
    BizCategory VARCHAR(40),
    "Index" INTEGER NOT NULL DEFAULT 0,
    ImageIndex INTEGER NOT NULL DEFAULT -1,
    ImageIndex2 INTEGER NOT NULL DEFAULT -1,
    ToolBarIndex INTEGER NOT NULL DEFAULT -1,
    "Group" VARCHAR(40),
    VisibleFilter VARCHAR(40),
    EnabledFilter VARCHAR(40),
    ActionType INTEGER NOT NULL DEFAULT 1,
    ActionName VARCHAR(120),
    FrameCanShare BOOLEAN NOT NULL DEFAULT 0,
    FrameClassName VARCHAR(120),
    Version INTEGER NOT NULL DEFAULT 0,
    Dynamic BOOLEAN NOT NULL DEFAULT 0
);

CREATE TABLE ModuleProps (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ModuleID INTEGER,
    ModuleName VARCHAR(80) NOT NULL,
    Name VARCHAR(80) NOT NULL,
    Value TEXT,
    Description VARCHAR(255)
);
CREATE INDEX ModulePropsModule ON ModuleProps (ModuleName);

CREATE TABLE ModuleAccount (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Modulename VARCHAR(80) NOT NULL,
    LinkUser VARCHAR(80),
    linkType VARCHAR(20),
    Description VARCHAR(255),
    LoginUser VARCHAR(80),
    LoginPassword VARCHAR(255),
    SavePassword VARCHAR(10)
);

-- Local users.
CREATE TABLE "User" (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UserName VARCHAR(40) NOT NULL,
    Password VARCHAR(64),
    Enabled BOOLEAN NOT NULL DEFAULT 1,
    Name VARCHAR(80),
    Email VARCHAR(120),
    MobilePhone VARCHAR(40),
    WorkPhone VARCHAR(40),
    Fax VARCHAR(40),
    Address VARCHAR(255),
    PostCode VARCHAR(20),
    Company VARCHAR(255),
    Region VARCHAR(40),
    Industry VARCHAR(40),
    TaxPayerID VARCHAR(40),
    NtaxPayerID VARCHAR(40),
    UserType VARCHAR(20),
    Supervisor BOOLEAN NOT NULL DEFAULT 0,
    RegInServ BOOLEAN NOT NULL DEFAULT 0
);

-- Taxpayer accounts, their typed properties and the links to users.
CREATE TABLE Account (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FullName VARCHAR(128) NOT NULL,
    TaxpayerID VARCHAR(20) NOT NULL,
    TaxpayerPWD VARCHAR(20),
    TaxpayerLoginName VARCHAR(80),
    AccountType VARCHAR(20),
    LudraLoginName VARCHAR(80),
    LudraPWD VARCHAR(80)
);

CREATE TABLE AccountProp (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    AccountID INTEGER NOT NULL,
    Category VARCHAR(10) NOT NULL,
    SubCategory VARCHAR(10) NOT NULL,
    Name VARCHAR(40) NOT NULL,
    Value VARCHAR(255) NOT NULL
);
CREATE INDEX AccountPropAccount ON AccountProp (AccountID);

CREATE TABLE AccountPropDef (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Category VARCHAR(40) NOT NULL,
    SubCategory VARCHAR(40) NOT NULL,
    Name VARCHAR(40) NOT NULL,
    Label VARCHAR(255) NOT NULL,
    DefaultValue VARCHAR(255),
    Description VARCHAR(255),
    Editable BOOLEAN NOT NULL DEFAULT 1,
    Visible BOOLEAN NOT NULL DEFAULT 1,
    CodeTable VARCHAR(40)
);

CREATE TABLE UserAccount (
    UserID INTEGER,
    AccountID INTEGER
);
CREATE INDEX UserAccountUser ON UserAccount (UserID);

-- Package versions the update service has named, with their download and install state.
CREATE TABLE PackageVersion (
    PACKAGE_NAME VARCHAR(120) NOT NULL PRIMARY KEY,
    VERSION_ID INTEGER,
    MAIN_VERSION VARCHAR(40),
    DISPLAY_NAME VARCHAR(255),
    PACKAGE_TYPE VARCHAR(40),
    VERSION_NO VARCHAR(40),
    BUILD_NO VARCHAR(40),
    DEPEND_VERSION INTEGER,
    FILE_URL TEXT,
    FILE_NAME VARCHAR(255),
    FILE_SIZE INTEGER,
    FILE_MD5 VARCHAR(40),
    COMPRESS_MODE VARCHAR(20),
    LOCAL_PATH TEXT,
    DOWNLOAD_MODE INTEGER,
    SUMMARY TEXT,
    VERSION INTEGER,
    NEED_RESTART BOOLEAN NOT NULL DEFAULT 0,
    SHELL_COMMAND TEXT,
    SQL_COMMAND TEXT,
    INSTALLED BOOLEAN NOT NULL DEFAULT 0,
    DOWNLOADED BOOLEAN NOT NULL DEFAULT 0
);

-- Notices received by the main window.
CREATE TABLE systemMessage (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    JID VARCHAR(120),
    messageID VARCHAR(80),
    "FROM" VARCHAR(120),
    receiveTime DATETIME,
    URL TEXT,
    readMark BOOLEAN NOT NULL DEFAULT 0,
    Title VARCHAR(255)
);
