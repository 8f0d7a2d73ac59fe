/*
 * MaskServiceSecrets takes logged service text and returns a copy with the values of secret-named
 * fields removed. Each case puts a marker secret beside a harmless keep element, then checks that
 * every trace of the secret is gone while the keep element survives unchanged. The cases cover
 * markup spellings, text that is not XML, and every secret name in every form. A masker that
 * handles only one layout therefore fails at least one of them.
 */
#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"

#include <gtest/gtest.h>

TEST(LogMasking, NoSpellingOfTheMarkupCarriesASecretPast)
{
    struct Case
    {
        const char *what;
        const char *xml;
    };
    const Case cases[] = {
        {"self-closing prop", "<root><keep>K33P</keep><prop name=\"password\" value=\"S3CR3T\"/></root>"},
        {"CDATA", "<root><keep>K33P</keep><password><![CDATA[S3CR3T]]></password></root>"},
        {"comment inside", "<root><keep>K33P</keep><password><!-- c -->S3CR3T</password></root>"},
        {"single quotes", "<root><keep>K33P</keep><prop name='password' value='S3CR3T'>S3CR3T</prop></root>"},
        {"element inside", "<root><keep>K33P</keep><credentials><p>S3CR3T</p></credentials></root>"},
        {"secret attribute", "<root><keep>K33P</keep><user password=\"S3CR3T\"/></root>"},
        {"character reference", "<root><keep>K33P</keep><password>S3&#67;R3T</password></root>"},
        {"letter case and prefix",
         "<root xmlns:n=\"urn:x\"><keep>K33P</keep><NewPassWord>S3CR3T</NewPassWord><n:sessionId>S3CR3T"
         "</n:sessionId></root>"},
        {"a fragment of several elements",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><keep>K33P</keep><password>S3CR3T</password>"
         "</request><encryptedPassword>S3CR3T</encryptedPassword>"},
    };
    for (const Case &c : cases) {
        const QByteArray masked = MaskServiceSecrets(c.xml);
        EXPECT_FALSE(masked.contains("S3CR3T")) << c.what << ": " << masked.constData();
        // Checking the first three characters as well fails a mask that shortens the secret but
        // keeps its start.
        EXPECT_FALSE(masked.contains("S3C")) << c.what << ": " << masked.constData();
        // The masking must remove only the secret; a masker that dropped the whole document would
        // pass the two checks above.
        EXPECT_TRUE(masked.contains("<keep>K33P</keep>")) << c.what << ": " << masked.constData();
    }
}

TEST(LogMasking, TextThatIsNoXmlIsKeptUnlessItNamesASecret)
{
    const QByteArray page = "<HTML><body>登录超时<br></body></HTML>";
    // The page is not well-formed XML and names no secret, so it comes back byte for byte.
    EXPECT_EQ(MaskServiceSecrets(page), page);
    const QByteArray leaky = "<broken><password>S3CR3T</broken>";
    // Broken markup is still searched when it names a secret field.
    EXPECT_FALSE(MaskServiceSecrets(leaky).contains("S3CR3T"));
}

TEST(LogMasking, EverySecretNameIsMaskedInEveryForm)
{
    // The account record's own password fields and the usual short forms, in any letter case.
    const char *const names[] = {"TaxpayerPwd", "LudraPwd", "pwd",      "PSW",         "passwd",   "token",
                                 "ssoToken",    "SSOTOKEN", "password", "credentials", "sessionId"};
    struct Form
    {
        const char *what;
        const char *pattern; // %1: the name
    };
    const Form forms[] = {
        {"element", "<root><keep>K33P</keep><%1>S3CR3T</%1></root>"},
        {"prop entry",
         "<root><keep>K33P</keep><item name=\"a\"><prop name=\"%1\" value=\"S3CR3T\">S3CR3T</prop>"
         "</item></root>"},
        {"attribute", "<root><keep>K33P</keep><account %1=\"S3CR3T\"/></root>"},
        {"fragment", "<keep>K33P</keep><%1>S3CR3T</%1>"},
    };
    // Eleven names times four forms gives 44 inputs. The names are ASCII, so the Latin-1 round
    // trip through QString::arg keeps them intact.
    for (const char *name : names)
        for (const Form &f : forms) {
            const QByteArray xml = QString::fromLatin1(f.pattern).arg(QLatin1String(name)).toLatin1();
            const QByteArray masked = MaskServiceSecrets(xml);
            EXPECT_FALSE(masked.contains("S3CR3T")) << name << " as " << f.what << ": " << masked.constData();
            EXPECT_TRUE(masked.contains("<keep>K33P</keep>")) << name << " as " << f.what;
        }
    EXPECT_FALSE(MaskServiceSecrets("ssoToken=S3CR3T&user=a").contains("S3CR3T")) << "text that is no XML";

    const QByteArray plain = "<root><TaxpayerLoginName>K33P</TaxpayerLoginName><prop name=\"LudraLoginName\">"
                             "K33P</prop></root>";
    // These names share the Taxpayer and Ludra prefixes of the password fields yet hold no secret,
    // so both values must stay.
    EXPECT_EQ(MaskServiceSecrets(plain).count("K33P"), 2) << "names of no secret are kept";
}
