/*
 * Checks the remotable service record types and the class-info tables that describe them. It
 * covers lookups of named properties and attributes, and the wire order and external names of
 * properties. It also covers the registration order and namespaces of classes and array types,
 * text conversion per property kind, and appending to arrays through the table. Each test works on
 * its own records; only the array-namespace check changes global state, through
 * SetHalvexDeployment.
 */
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"

#include <gtest/gtest.h>

namespace {

// Collects each property's ExternalName in the order the class info lists them.
QStringList wireNames(const TRemotableClassInfo &info)
{
    QStringList names;
    for (const TRemotableProperty *p : info.Properties())
        names << p->ExternalName;
    return names;
}

} // namespace

// Setting a name twice replaces the value rather than adding an entry. Names are case sensitive,
// so "A" is a second entry, and an unknown name reads as an empty string.
TEST(ServiceTypes, PropertiesByNameAreSetOnceAndCaseSensitive)
{
    SimpleServiceEntity e;
    e.setProperty("a", "1");
    e.setProperty("a", "2");
    ASSERT_EQ(e.props.size(), 1u);
    EXPECT_EQ(e.getProperty("a"), "2");
    EXPECT_EQ(e.getProperty("A"), "");
    e.setProperty("A", "3");
    EXPECT_EQ(e.props.size(), 2u);
    EXPECT_EQ(e.getProperty("a"), "2");
}

// The attribute list may hold a null slot, and an attribute's value points at a property owned by
// the caller. The property table counts the null slot and returns it as null. Lookup by attribute
// name is case sensitive.
TEST(ServiceTypes, AttributesWithEmptySlotsAndValuesOwnedElsewhere)
{
    ExtendedProperty heldByCaller;
    {
        ServiceEntity e;
        e.attributes.emplace_back(nullptr);
        auto a = std::make_unique<Attribute>();
        a->name = "account";
        a->value = &heldByCaller;
        e.attributes.push_back(std::move(a));
        EXPECT_EQ(e.getAttribute("account"), &heldByCaller);
        EXPECT_EQ(e.getAttribute("Account"), nullptr);
        const TRemotableProperty *attrs = e.ClassInfo().FindProperty("attributes");
        ASSERT_NE(attrs, nullptr);
        EXPECT_EQ(attrs->Count(e), 2);
        EXPECT_EQ(attrs->Item(e, 0), nullptr);
    } // freeing skips the empty slot and leaves the value alone
    // Writing to the caller's property after the entity is gone shows the entity did not free it.
    heldByCaller.name = "still alive";
}

TEST(ServiceTypes, WireOrderParentFirstAndExternalNames)
{
    // Inherited properties come first (errCode, errMsg, props, attributes), then EventLog's own
    // ones.
    EXPECT_EQ(wireNames(EventLog::StaticClassInfo()),
              QStringList({"errCode", "errMsg", "props", "attributes", "category", "content", "eventID",
                           "formType", "logDate", "subCategory", "taxpayerID"}));
    const QStringList customer = wireNames(Customer::StaticClassInfo());
    EXPECT_EQ(customer.first(), "adminUser");
    // The member named property_ goes on the wire as "property", placed right after "priority".
    EXPECT_EQ(customer.indexOf("property"), customer.indexOf("priority") + 1);
    EXPECT_FALSE(customer.contains("property_"));
    EXPECT_EQ(customer.last(), "servicerENO");
    EXPECT_EQ(wireNames(HalvexUser::StaticClassInfo()).size(), 21);
}

// All 14 classes must be registered in exactly this order. Each uses namespace urn:HalvexService
// and an XML type name equal to its class name, and HalvexExternalUser is not registered at all.
TEST(ServiceTypes, RegistrationOrderAndNamespaces)
{
    QStringList names;
    for (const TRemotableClassInfo *c : RegisteredRemotableClasses()) {
        names << c->ClassName;
        EXPECT_EQ(c->Namespace, "urn:HalvexService");
        EXPECT_EQ(c->XmlTypeName, c->ClassName);
    }
    EXPECT_EQ(names, QStringList({"ExtendedProperty", "SimpleServiceEntity", "ServiceEntity", "Principal",
                                  "Version", "UpdatePackage", "EventLog", "CustomEntity", "UserEntity",
                                  "RegionEntity", "MessageEntity", "Attribute", "HalvexUser", "Customer"}));
    EXPECT_EQ(FindRemotableClass("HalvexExternalUser"), nullptr);

    THalvexDeployment d = RandomHalvexDeployment();
    d.ArrayNamespaceData = "http://data.example/services";
    d.ArrayNamespaceSupport = "http://support.example/services";
    d.ArrayNamespaceSecurity = "http://security.example/services";
    // The array types read their namespace from the current deployment through Namespace().
    // Setting the deployment after registration must therefore still change what each lookup
    // returns.
    SetHalvexDeployment(d);
    struct Case
    {
        const char *type;
        const char *item;
        const char *ns;
    };
    const Case cases[] = {
        {"ArrayOf_tns1_ExtendedProperty", "ExtendedProperty", "http://data.example/services"},
        {"ArrayOf_tns1_Version", "Version", "http://support.example/services"},
        {"ArrayOf_tns1_Attribute", "Attribute", "http://security.example/services"}};
    ASSERT_EQ(RegisteredRemotableArrayTypes().size(), 3u);
    for (const Case &c : cases) {
        const TRemotableArrayTypeInfo *a = FindRemotableArrayType(c.type);
        ASSERT_NE(a, nullptr) << c.type;
        EXPECT_EQ(a->ItemClass->ClassName, c.item);
        EXPECT_EQ(a->Namespace(), c.ns);
    }
}

// A record created through the class table is edited only through property accessors. SetText
// returns false for input that does not convert and then leaves the old value alone. For example,
// "4x" keeps 42 and "**" keeps the decoded bytes.
TEST(ServiceTypes, TextAccessorsByKind)
{
    const TRemotableClassInfo *info = FindRemotableClassByXmlType("urn:HalvexService", "UpdatePackage");
    ASSERT_NE(info, nullptr);
    std::unique_ptr<TRemotable> record = info->Create();
    auto *package = dynamic_cast<UpdatePackage *>(record.get());
    ASSERT_NE(package, nullptr);

    struct Case
    {
        const char *property;
        const char *in;
        bool accepted;
        const char *out;
    };
    const Case cases[] = {
        {"upID", " 42 ", true, "42"},          {"upID", "4x", false, "42"}, // rejected, keeps the value
        {"fileContent", "AAEC", true, "AAEC"},                              // base64 round trip
        {"fileContent", "**", false, "AAEC"},  {"fileName", "a.zip", true, "a.zip"},
    };
    for (const Case &c : cases) {
        const TRemotableProperty *p = info->FindProperty(c.property);
        ASSERT_NE(p, nullptr) << c.property;
        EXPECT_EQ(p->SetText(*record, c.in), c.accepted) << c.property << " " << c.in;
        EXPECT_EQ(p->GetText(*record), c.out) << c.property;
    }
    // "AAEC" decodes to the three bytes 00 01 02.
    EXPECT_EQ(package->fileContent, QByteArray("\x00\x01\x02", 3));

    const TRemotableProperty *version = info->FindProperty("version");
    EXPECT_TRUE(version->IsNil(*record));
    version->SetObject(*record, Version::StaticClassInfo().Create());
    ASSERT_FALSE(version->IsNil(*record));
    const TRemotableProperty *deployDate = Version::StaticClassInfo().FindProperty("deployDate");
    // GetObject returns a const record, but SetText needs a mutable one.
    auto &v = const_cast<TRemotable &>(*version->GetObject(*record));
    EXPECT_TRUE(deployDate->IsNil(v));
    EXPECT_TRUE(deployDate->SetText(v, "2026-12-14T10:20:30.000+08:00"));
    // 10:20:30 at +08:00 is 02:20:30 UTC.
    EXPECT_EQ(package->version->deployDate->toUTC(),
              QDateTime(QDate(2026, 12, 14), QTime(2, 20, 30), Qt::UTC));
    EXPECT_FALSE(deployDate->SetText(v, "yesterday"));

    HalvexUser user;
    const TRemotableProperty *enabled = user.ClassInfo().FindProperty("enabled");
    // The boolean accepts "true", writes it back as "true", and rejects "yes".
    EXPECT_TRUE(enabled->SetText(user, "true"));
    EXPECT_TRUE(user.enabled);
    EXPECT_EQ(enabled->GetText(user), "true");
    EXPECT_FALSE(enabled->SetText(user, "yes"));
    EXPECT_EQ(user.ClassInfo().FindProperty("taxNO")->Kind, TRemotablePropKind::AnsiText);
}

TEST(ServiceTypes, ArraysThroughTheTable)
{
    SimpleServiceEntity e;
    const TRemotableProperty *props = e.ClassInfo().FindProperty("props");
    auto item = std::make_unique<ExtendedProperty>();
    item->name = "k";
    item->value = "v";
    // Append accepts only items of the array's item class. The Version is refused, so the count
    // stays 1 and the name lookup sees the added pair.
    props->Append(e, std::move(item));
    props->Append(e, std::make_unique<Version>()); // not an ExtendedProperty: refused
    EXPECT_EQ(props->Count(e), 1);
    EXPECT_EQ(e.getProperty("k"), "v");

    Customer c;
    const TRemotableProperty *superiors = c.ClassInfo().FindProperty("superiors");
    // String-list properties are set as a whole through SetTexts.
    superiors->SetTexts(c, {"1", "2"});
    EXPECT_EQ(c.superiors, QStringList({"1", "2"}));
}
