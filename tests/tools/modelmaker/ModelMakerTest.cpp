/*
 * Writes small models into temporary folders, loads them back with rvb::loadModel and compares
 * tensors, attributes and values with what the tests expect. The plan from planTensors and the
 * numbers from fillValues are also tested without a file, for seeding, value ranges and the
 * identity variant. Live models have their own recipe type and writer, and get the same kind of
 * checks on repeatability and identity. Two tests start the built program instead, to cover its
 * exit status, messages and help text.
 */
#include "rvb/model/ModelFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/modelmaker/ModelMaker.h"
#include "tools/modelmaker/TensorPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

using modelmaker::Recipe;
using testing::HasSubstr;

namespace
{
using Dims = std::vector<int64_t>;

/** The tensors the band-split network reads, written out here from its own rules rather than from
    the maker's plan, so that a slip in either shows. */
std::map<uint32_t, Dims> networkTensors (const Recipe& r)
{
    // The width shared by the tensors below; the recipe has no field for it here, so it is fixed.
    const int64_t dim = 256;
    std::map<uint32_t, Dims> t;
    for (int layer = 0; layer < r.depth; ++layer)
        for (int s = 0; s < 2; ++s)
        {
            // Each layer takes 32 ids, 16 for each of its two halves, so the offsets up to 13
            // never collide. Layer 1, half 1 starts at 0x10000 + 32 + 16 = 0x10030.
            const uint32_t base = 0x10000 + 32 * layer + 16 * s;
            t[base + 0] = { dim };
            t[base + 2] = { 1536, dim };
            t[base + 4] = { r.heads, dim };
            t[base + 5] = { r.heads };
            // 512 is heads times head width, which the recipe rules hold constant; that is why the
            // head count shows in the two tensors before this one but not here.
            t[base + 6] = { dim, 512 };
            t[base + 8] = { dim };
            t[base + 10] = { 1024, dim };
            t[base + 11] = { 1024 };
            t[base + 12] = { dim, 1024 };
            t[base + 13] = { dim };
        }
    t[16] = { dim };
    for (size_t g = 0; g < r.bandGroups.size(); ++g)
    {
        // A group of 8 bands with 4 bins each gives n = 8 and w = 16, so its first tensor is 8 x
        // 16 x 256. Bands of one group share a tensor because they have the same width.
        const int64_t n = r.bandGroups[g].bands, w = 4 * r.bandGroups[g].bins;
        t[0x20000 + 8 * g] = { n, w, dim };
        t[0x20001 + 8 * g] = { n, dim };
        t[0x20002 + 8 * g] = { n, w };
        for (int m = 0; m < r.outputs; ++m)
        {
            // Outputs are 256 ids apart and groups 8 apart, so 32 groups, the most a recipe may
            // have, exactly fill one output's range. Output 1, group 1 starts at 0x30000 + 256 + 8
            // = 0x30108.
            const uint32_t id = 0x30000 + 256 * m + 8 * g;
            t[id] = { n, dim, 1024 };
            t[id + 1] = { n, 1024 };
            t[id + 2] = { n, 1024, 2 * w };
            t[id + 3] = { n, 2 * w };
        }
    }
    // Without conditioning these ids must be absent, not present with zeros, because the tests
    // compare the number of tensors too.
    if (r.conditioned)
    {
        t[32] = { 64, 4 };
        t[33] = { 64 };
        // One pair for each half layer: depth 2 gives c = 0 to 3 and the ids 256 to 263.
        for (int c = 0; c < 2 * r.depth; ++c)
        {
            t[256 + 2 * c] = { 2 * dim, 64 };
            t[257 + 2 * c] = { 2 * dim };
        }
    }
    return t;
}

Recipe smallRecipe()
{
    // Starting from the dereverb recipe keeps conditioning on and two outputs, so the conditional
    // tensors and the per-output ids are both exercised.
    auto r = modelmaker::dereverbRecipe();
    r.name = "small";
    r.depth = 2;
    r.heads = 4;
    r.headDim = 128;
    r.chunk = 4096;
    // The bands must still cover the whole spectrum: 8 x 4 + 1 x 993 = 1025 bins. Likewise 4 heads
    // of 128 make 512, and the window of 4096 is 8 x 512.
    r.bandGroups = { { 8, 4 }, { 1, 993 } };
    return r;
}

// Returns count values of one planned tensor, starting at element first. The vector gets its full
// size beforehand because fillValues writes through a bare pointer.
std::vector<float> valuesOf (const Recipe& r, const modelmaker::TensorPlan& t, int64_t first, int64_t count)
{
    std::vector<float> values (static_cast<size_t> (count));
    modelmaker::fillValues (r, t, first, count, values.data());
    return values;
}
} // namespace

TEST (ModelMaker, WritesExactlyTheTensorsTheNetworkReads)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/small.vxm";
    const auto recipe = smallRecipe();
    const auto written = modelmaker::writeModel (recipe, path);

    // For this recipe the table has 73 entries: 40 for the two layers, 1 for id 16, 6 for the two
    // band groups, 16 for two outputs of two groups, and 10 for conditioning.
    const auto expected = networkTensors (recipe);
    const auto model = rvb::loadModel (path);
    // Equal counts, together with the lookup of each expected id below, rule out extra tensors as
    // well as missing ones.
    EXPECT_EQ (model->tensors.size(), expected.size());
    EXPECT_EQ (written.tensors, expected.size());
    int64_t floats = 0;
    for (const auto& [id, dims] : expected)
    {
        SCOPED_TRACE (id);
        EXPECT_NO_THROW (model->checkedTensor (id, dims));
        floats += model->tensor (id).count;
    }
    // Back to back: the payload holds the tensors and nothing else.
    EXPECT_EQ (static_cast<int64_t> (model->payload.size()), floats);
    // The writer's own totals must agree with what the loader finds, not just with the plan.
    EXPECT_EQ (written.floats, floats);

    // The values in the file are the seeded ones, in manifest order.
    for (const auto& tensor : modelmaker::planTensors (recipe))
    {
        const auto& row = model->tensor (tensor.id);
        // Some tensors hold fewer than 64 values (one has just r.heads, here 4), so the sample is
        // cut to the tensor's length.
        const auto n = std::min<int64_t> (row.count, 64);
        ASSERT_EQ (std::vector<float> (row.data, row.data + n), valuesOf (recipe, tensor, 0, n)) << tensor.id;
    }
}

TEST (ModelMaker, WritesTheAttributesTheDriverAndNetworkRead)
{
    // The text is one "key value" line for each attribute, in ascending key order. The comparison
    // is exact, so a changed default in either recipe shows here.
    EXPECT_EQ (modelmaker::attributeText (modelmaker::separatorRecipe()),
               "1 0\n3 256\n4 12\n5 8\n6 64\n7 2048\n8 512\n9 588800\n10 4\n11 4\n12 0\n");
    EXPECT_EQ (modelmaker::attributeText (modelmaker::dereverbRecipe()),
               "1 2\n3 256\n4 12\n5 8\n6 64\n7 2048\n8 512\n9 261120\n10 4\n11 4\n12 1\n"
               "14 0.25\n15 0.5\n16 0.75\n28 1\n");

    auto recipe = modelmaker::dereverbRecipe();
    recipe.attributeOverrides = { { 28, std::nullopt }, { 9, "1000" }, { 99, "" } };
    EXPECT_EQ (modelmaker::attributeText (recipe),
               "1 2\n3 256\n4 12\n5 8\n6 64\n7 2048\n8 512\n9 1000\n10 4\n11 4\n12 1\n14 0.25\n15 0.5\n16 0.75\n99 \n");
}

TEST (ModelMaker, SeededValuesDependOnSeedAndPlaceOnly)
{
    const auto recipe = smallRecipe();
    const auto plan = modelmaker::planTensors (recipe);
    const auto& tensor = plan.back();
    // Drawing 100 values at once must equal drawing 0 to 49 and then 50 to 99. A generator that
    // carried state from one call to the next, or restarted at each call, would break this.
    const auto whole = valuesOf (recipe, tensor, 0, 100);
    auto halves = valuesOf (recipe, tensor, 0, 50);
    const auto second = valuesOf (recipe, tensor, 50, 50);
    halves.insert (halves.end(), second.begin(), second.end());
    EXPECT_EQ (whole, halves);

    auto reseeded = recipe;
    reseeded.seed = 2;
    // The recipe's seed is the default 1, so this compares seeds 1 and 2 at the same place.
    EXPECT_NE (valuesOf (reseeded, tensor, 0, 100), whole);
    // With the same seed and the same positions, two tensors must still differ, so the tensor
    // itself has to enter the seeding.
    EXPECT_NE (valuesOf (recipe, plan.front(), 0, 100), valuesOf (recipe, plan[1], 0, 100));
}

TEST (ModelMaker, SeededValuesStayInTheirRanges)
{
    using Fill = modelmaker::TensorPlan::Fill;
    const auto recipe = smallRecipe();
    for (const auto& tensor : modelmaker::planTensors (recipe))
    {
        SCOPED_TRACE (tensor.id);
        const auto values = valuesOf (recipe, tensor, 0, std::min<int64_t> (tensor.count(), 4096));
        // An even spread over ±a has variance a²/3, so a = sqrt(3 / fanIn) gives weights a
        // variance of 1 / fanIn. A fan-in of 256 allows about ±0.108. Gains stay within 5% of 1,
        // and the remaining fills within ±0.02.
        const float low = tensor.fill == Fill::gain ? 0.95f : tensor.fill == Fill::weight ? -std::sqrt (3.0f / tensor.fanIn) : -0.02f;
        const float high = tensor.fill == Fill::gain ? 1.05f : -low;
        // The two start at the opposite ends, so the first value in range replaces both.
        float lowest = high, highest = low;
        for (const float v : values)
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_GE (v, low);
            ASSERT_LE (v, high);
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
        }
        // Spread over the range, not stuck at one value.
        if (values.size() >= 64)
        {
            // A weight tensor with fan-in 256 must span more than about 0.108 of its 0.217 range.
            // Shorter tensors are left out, as a handful of draws may lie close together by
            // chance.
            EXPECT_GT (highest - lowest, 0.5f * (high - low));
        }
    }
}

TEST (ModelMaker, IdentityVariantPassesTheFirstOutputThrough)
{
    auto recipe = smallRecipe();
    recipe.identity = true;
    for (const auto& tensor : modelmaker::planTensors (recipe))
    {
        SCOPED_TRACE (tensor.id);
        const auto values = valuesOf (recipe, tensor, 0, tensor.count());
        // Apart from the output biases everything must be zero, so the last stage gives its bias
        // whatever the input is. Counting zeros against the tensor's size checks each element at
        // once.
        if (tensor.fill != modelmaker::TensorPlan::Fill::outputBias)
        {
            EXPECT_EQ (std::count (values.begin(), values.end(), 0.0f), tensor.count());
            continue;
        }
        const int64_t w = tensor.width, bands = tensor.dims[0];
        for (int64_t b = 0; b < bands; ++b)
            for (int64_t j = 0; j < 2 * w; ++j)
            {
                // Each band has a row of 2w values: w mask values as real and imaginary pairs,
                // then w gate biases. With w = 16, band 1 starts at element 32, its mask fills 32
                // to 47 with 1, 0, 1, 0 and so on, and its gates fill 48 to 63 with 40.
                const float v = values[static_cast<size_t> (b * 2 * w + j)];
                // Output 0: mask 1 + 0i (value re 1, im 0; gate bias saturating the sigmoid at 1).
                const float want = tensor.output != 0 ? 0.0f : j >= w ? 40.0f : j % 2 == 0 ? 1.0f : 0.0f;
                ASSERT_EQ (v, want) << "band " << b << " feature " << j;
                if (tensor.output == 0 && j >= w)
                {
                    // exp(-40) is about 4e-18, far below what a float can add to 1, so the gate is
                    // exactly 1 and scales nothing.
                    ASSERT_EQ (1.0f / (1.0f + std::exp (-v)), 1.0f);
                }
            }
    }
}

TEST (ModelMaker, ProgramWritesAModelOrExplainsWhyNot)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/tiny.vxm";
    // No layers, one output and one band keep the file small. The kind isn't given, so the
    // separator recipe applies and no conditioning tensors are added.
    const auto run = testsupport::runProgram (SONAVEL_MODELMAKER_PATH,
                                              { "--out", path, "--depth", "0", "--outputs", "1", "--bands", "1x1025",
                                                "--identity", "--chunk", "1024" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_THAT (run.out, HasSubstr ("wrote " + path));
    const auto model = rvb::loadModel (path);
    EXPECT_EQ (model->attributeInt (9, 0), 1024);
    // The fallback of -1 tells a stored depth of 0 from a missing attribute.
    EXPECT_EQ (model->attributeInt (4, -1), 0);
    // One tensor with id 16, three for the single band group, and four for its single output.
    EXPECT_EQ (model->tensors.size(), 1u + 3u + 4u);

    struct Case { std::vector<std::string> args; const char* message; };
    // Three stages of failure: a recipe that breaks a rule (3 heads of the default 64 make 192,
    // not 512), arguments that don't parse, and a target whose folder doesn't exist.
    const Case cases[] = {
        { { "--out", folder.path() + "/bad.vxm", "--heads", "3" }, "heads × head width must be 512" },
        { { "--out", folder.path() + "/bad.vxm", "--chunk" }, "missing value for --chunk" },
        { { "--out", folder.path() + "/none/bad.vxm", "--depth", "0", "--outputs", "1" }, "can't create model file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto failed = testsupport::runProgram (SONAVEL_MODELMAKER_PATH, c.args);
        EXPECT_EQ (failed.status, 1);
        EXPECT_THAT (failed.err, testing::StartsWith ("sonavel_modelmaker: "));
        EXPECT_THAT (failed.err, HasSubstr (c.message));
        // A refused recipe or argument must be caught before the output file is created, or an
        // unusable model would stay behind.
        EXPECT_FALSE (std::filesystem::exists (folder.path() + "/bad.vxm"));
    }
    const auto help = testsupport::runProgram (SONAVEL_MODELMAKER_PATH, { "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_THAT (help.out, HasSubstr ("usage: sonavel_modelmaker --out FILE"));
}

TEST (ModelMaker, LiveModelsAreTheSameBytesForTheSameSeedAndLoad)
{
    testsupport::TemporaryFolder folder;
    modelmaker::LiveRecipe recipe;
    recipe.fftSize = 256;
    recipe.modelWidth = 16;
    recipe.heads = 2;
    recipe.layers = 1;
    // An FFT of 256 has 129 bins, and 65 + 64 covers them.
    recipe.bandWidths = { 65, 64 };
    const auto read = [] (const std::string& path) {
        // Binary mode keeps the bytes unchanged on platforms that translate line ends, which the
        // byte comparison depends on.
        std::ifstream in (path, std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    };

    const auto a = folder.path() + "/a.vxm", b = folder.path() + "/b.vxm", c = folder.path() + "/c.vxm";
    modelmaker::writeLiveModel (recipe, a);
    modelmaker::writeLiveModel (recipe, b);
    // Everything but the seed stays the same, so a difference between a and c can come from
    // nothing else.
    recipe.seed = 2;
    modelmaker::writeLiveModel (recipe, c);
    EXPECT_EQ (read (a), read (b));
    EXPECT_NE (read (a), read (c));

    const auto model = rvb::loadModel (a);
    // The live kind is marked 3 in attribute 1, where the separator has 0 and the dereverb model
    // 2.
    EXPECT_EQ (model->attributeInt (1, 0), 3);
    EXPECT_EQ (model->attributes.at (27), "65,64");
    EXPECT_EQ (model->tensor (0x1000010).dims, (Dims { 5 * 2 * 2, 24 }));
}

TEST (ModelMaker, LiveIdentityOpensTheGateAndPassesTapZero)
{
    testsupport::TemporaryFolder folder;
    modelmaker::LiveRecipe recipe;
    recipe.identity = true;
    recipe.fftSize = 256;
    recipe.modelWidth = 16;
    recipe.heads = 2;
    recipe.layers = 1;
    recipe.taps = 2;
    recipe.bandWidths = { 129 };
    const auto path = folder.path() + "/id.vxm";
    modelmaker::writeLiveModel (recipe, path);
    const auto model = rvb::loadModel (path);

    const auto& filterBias = model->tensor (0x1000011);
    // The eight values are 2 taps x 2 channels x a real and an imaginary part; tap 1 fills the
    // second half and stays at zero.
    const std::vector<float> expected = { 1, 0, 1, 0, 0, 0, 0, 0 };   // tap 0: 1 + 0i for both channels
    EXPECT_EQ (std::vector<float> (filterBias.data, filterBias.data + filterBias.count), expected);
    EXPECT_EQ (model->tensor (0x1000013).data[0], 30.0f);
    // exp(-30) is about 9e-14, still too small to change a float 1, so a bias of 30 opens the gate
    // fully.
    EXPECT_EQ (1.0f / (1.0f + std::exp (-30.0f)), 1.0f);
    // With random values left in these tensors, the output would depend on more than the biases
    // checked above.
    for (uint32_t id : { 0x1000010u, 0x1010008u, 0x1000030u })
        for (int64_t i = 0; i < model->tensor (id).count; ++i)
            ASSERT_EQ (model->tensor (id).data[i], 0.0f) << id;
}

TEST (ModelMaker, HelpListsTheLiveOptions)
{
    const auto run = testsupport::runProgram (SONAVEL_MODELMAKER_PATH, { "--help" });
    EXPECT_EQ (run.status, 0);
    // Looks for the option names alone, so the wording and layout of the help may change freely.
    for (const char* option : { "--kind separator|dereverb|live", "--lookahead", "--taps", "--time-context", "--xhigh" })
        EXPECT_THAT (run.out, HasSubstr (option));
}
