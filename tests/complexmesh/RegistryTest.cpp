// The FourCC order and the plug-in registries: keys ordered as little-endian
// words, plug-ins found by the key they report, refused registrations that
// leave the registry as it was, and the subsystem's error layout.
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/Registry.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace registrytest {

namespace {

struct Product {
    virtual ~Product() = default;
};
struct OtherProduct : Product { };

// Counts its deletions, so that a test can see what a registry deleted.
struct CountedFactory : mesh::Factory<Product> {
    explicit CountedFactory(int* deleted)
        : m_deleted(deleted)
    {
    }
    ~CountedFactory() override { ++*m_deleted; }
    Product* create() const override { return new OtherProduct; }
    int* m_deleted;
};

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(FourCCOrder, MapsIterateByTheFourthCharacterFirst)
{
    std::map<FourCC, int> codes;
    for (const char* code : { "SCOL", "STEX", "LMCL", "LMTX" })
        codes[FourCC(code)] = 0;
    std::vector<std::string> order;
    for (const auto& c : codes)
        order.push_back(mesh::fourCCText(c.first));
    EXPECT_EQ(order, std::vector<std::string>({ "LMCL", "SCOL", "STEX", "LMTX" }));
    EXPECT_LT(FourCC("ABMD"), FourCC("ATOP"));
}

TEST(FourCCOrder, AMultiCharacterConstantBecomesTheCodeInReadingOrder)
{
    // 'CMPM' as the compiler forms it: first character most significant.
    const std::uint32_t constant = std::uint32_t('C') << 24 | std::uint32_t('M') << 16 | std::uint32_t('P') << 8 | 'M';
    mesh::Registry<FourCC, Product> registry;
    Product plugin;
    registry.register_(mesh::fourCCFromConstant(constant), &plugin, false);
    EXPECT_EQ(registry.find(FourCC("CMPM")), &plugin);
    EXPECT_EQ(registry.find(FourCC("MPMC")), nullptr);
}

TEST(Registry, RefusedRegistrationsThrowAndChangeNothing)
{
    int deleted = 0;
    {
        mesh::FactoryRegistry<Product> registry;
        auto* first = new CountedFactory(&deleted);
        registry.register_(FourCC("VTXB"), first, true);

        // A second factory under the same key: the key message, the first kept.
        CountedFactory second(&deleted);
        const std::string keyMessage
            = messageOf([&] { registry.register_(FourCC("VTXB"), &second, true); });
        EXPECT_EQ(keyMessage.rfind("ERROR in Registry(", 0), 0u) << keyMessage;
        EXPECT_NE(keyMessage.find(" : Key \"VTXB\" already in use!"), std::string::npos) << keyMessage;
        EXPECT_EQ(registry.find(FourCC("VTXB")), first);

        // The same object under a second key: the instance test comes first.
        const std::string instanceMessage
            = messageOf([&] { registry.register_(FourCC("IDXB"), first, true); });
        EXPECT_NE(instanceMessage.find(" : Instance ["), std::string::npos) << instanceMessage;
        EXPECT_NE(instanceMessage.find("] already registered!"), std::string::npos) << instanceMessage;
        EXPECT_EQ(registry.find(FourCC("IDXB")), nullptr);
        EXPECT_EQ(registry.size(), 1u);

        std::unique_ptr<Product> made(registry.create(FourCC("VTXB")));
        EXPECT_NE(dynamic_cast<OtherProduct*>(made.get()), nullptr);
        EXPECT_EQ(registry.create(FourCC("NONE")), nullptr);
        EXPECT_EQ(deleted, 0);
    }
    // The registry deleted the one it owned; the rejected one stayed the caller's.
    EXPECT_EQ(deleted, 2);
}

TEST(Registry, StartUpRegistersTheFactoriesOnceAndInstallsTheEngineLoader)
{
    mesh::registerComplexMeshPlugins();
    mesh::registerComplexMeshPlugins();
    struct Expected {
        const char* code;
        FourCC type;
    };
    for (const Expected& e : { Expected { "IDXB", FourCC("IDXB") }, Expected { "VTXB", FourCC("VTXB") },
             Expected { "TEX2", FourCC("TEX2") } }) {
        std::unique_ptr<mesh::Resource> made(mesh::resourceFactoryRegistry().create(FourCC(e.code)));
        ASSERT_NE(made, nullptr) << e.code;
        EXPECT_EQ(made->type(), e.type);
        EXPECT_NE(made->id(), 0u);
    }
    for (const char* code : { "SCOL", "STEX" }) {
        std::unique_ptr<mesh::Shader> made(mesh::shaderFactoryRegistry().create(FourCC(code)));
        ASSERT_NE(made, nullptr) << code;
        EXPECT_EQ(made->type(), FourCC(code));
    }
    EXPECT_EQ(mesh::resourceFactoryRegistry().size(), 3u);
}

} // namespace registrytest
