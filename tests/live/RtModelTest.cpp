/*
 * Writes small model files from recipes, builds models from them and compares the result with
 * shapes, tables and packed weights worked out by hand. A recipe sets the tensors as well as the
 * attributes, and an attribute override then changes the text of one attribute alone, which is how
 * the refusal tests get files that contradict themselves. The packing tests count packs through a
 * process-wide counter and therefore compare differences. Whether a model is installed is asked in
 * a child process, because the first answer stays for the life of a process.
 */
#include "live/RtIsa.h"
#include "live/RtModel.h"
#include "live/RtModelFiles.h"
#include "live/RtPackedWeightCache.h"
#include "tests/live/LiveModelFixture.h"
#include "rvb/model/ModelFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tools/modelmaker/ModelMaker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using modelmaker::LiveRecipe;
using testing::HasSubstr;

namespace
{
/** A small Live model: N 256, hop 64, D 16, two heads, bands 65 and 64, four frames of context. */
LiveRecipe smallRecipe()
{
    return livetest::tinyLiveRecipe();
}

class RtModelBuild : public testing::Test
{
protected:
    // One thread: the worker pool stays empty, so the tests never compete for the cores.
    void SetUp() override { environment.set ("SONAVEL_RT_THREADS", std::string ("1")); }

    // Each test gets its own folder, but two writes under the default name within one test go to
    // the same path. A test that needs separate files passes names.
    std::string write (const LiveRecipe& recipe, const std::string& file = "rt.vxm")
    {
        const auto path = folder.path() + "/" + file;
        modelmaker::writeLiveModel (recipe, path);
        return path;
    }

    std::unique_ptr<rev::RtModel> build (const LiveRecipe& recipe)
    {
        auto model = std::make_unique<rev::RtModel>();
        rev::buildRtModel (*model, rvb::loadModel (write (recipe)));
        return model;
    }

    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder folder;
};

using Change = std::function<void (LiveRecipe&)>;

// Key and value are captured by copy, since the change is applied long after this call has
// returned. The value stays text, so a case can also hold a number the recipe's own fields would
// not produce.
Change attribute (uint32_t key, std::string value)
{
    return [key, value] (LiveRecipe& r) { r.attributeOverrides[key] = value; };
}
} // namespace

TEST_F (RtModelBuild, RefusesWhatItCannotRun)
{
    struct Case
    {
        const char* name;
        Change change;
        std::string message;
    };
    // Several of these cases also contradict the tensors in the file, yet they expect this
    // message, so the shape has to be checked before the tensor dimensions. The head width is the
    // quotient of two attributes, which is why those cases set both: 260 / 2 = 130 and 66 / 2 =
    // 33.
    const std::string shape = "unsupported realtime model shape in ";
    // The widths have to add up to 129 bins, and 65 + 63 gives 128. The pair 130 and −1 does add
    // up to 129, so a check of the sum alone would let it through.
    const std::string bands = "the bands don't cover the spectrum in ";
    const Case cases[] = {
        { "another format", attribute (1, "2"), "R701" },
        { "a layer more than the file holds", attribute (4, "3"), "R140" },
        { "other dimensions", attribute (22, "5"), "R141" },
        { "one channel", attribute (17, "1"), shape },
        { "head width 130", [] (LiveRecipe& r) { r.attributeOverrides[3] = "260"; r.attributeOverrides[5] = "2"; }, shape },
        { "odd head width 33", [] (LiveRecipe& r) { r.attributeOverrides[3] = "66"; r.attributeOverrides[5] = "2"; }, shape },
        { "no heads", attribute (5, "0"), shape },
        { "no time context", attribute (19, "0"), shape },
        { "no taps", attribute (21, "0"), shape },
        { "negative lookahead", attribute (20, "-1"), shape },
        { "odd FFT size", attribute (7, "255"), shape },
        { "no FFT size", attribute (7, "0"), shape },
        { "no hop", attribute (8, "0"), shape },
        { "negative model width", attribute (3, "-16"), shape },
        { "no layers", attribute (4, "0"), shape },
        { "no feed-forward factor", attribute (18, "0"), shape },
        { "no bin features", attribute (22, "0"), shape },
        { "no conditioning width", attribute (23, "-1"), shape },
        { "widths one short", attribute (27, "65,63"), bands },
        { "a negative width", attribute (27, "130,-1"), bands },
        { "no widths", attribute (27, ""), bands },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = smallRecipe();
        c.change (recipe);
        const auto path = write (recipe);
        rev::RtModel model;
        try
        {
            rev::buildRtModel (model, rvb::loadModel (path));
            ADD_FAILURE() << "built";
        }
        catch (const std::runtime_error& e)
        {
            // A message of four characters is a bare code and is compared as it stands. The longer
            // ones end with the path of the file.
            const auto expected = c.message.size() > 4 ? c.message + path : c.message;
            EXPECT_EQ (std::string (e.what()), expected);
        }
    }
}

TEST_F (RtModelBuild, AttributeTextThatIsNoNumberFailsWithTheConversion)
{
    // std::invalid_argument is not a std::runtime_error, so bad text is told apart from the
    // refusals above. In the list the first entry converts and the second one fails.
    for (uint32_t key : { 3u, 24u, 27u })
    {
        SCOPED_TRACE (key);
        auto recipe = smallRecipe();
        recipe.attributeOverrides[key] = key == 27 ? "65,x" : "abc";
        rev::RtModel model;
        EXPECT_THROW (rev::buildRtModel (model, rvb::loadModel (write (recipe))), std::invalid_argument);
    }
}

TEST_F (RtModelBuild, BandWidthsAreReadAsTheListSays)
{
    // The second text has a leading blank and an empty entry, and both have to be skipped. An
    // empty entry read as a width of 0 would give three bands instead of two.
    for (const char* text : { "1025,1024", " 1025,,1024" })
    {
        SCOPED_TRACE (text);
        auto recipe = smallRecipe();
        recipe.fftSize = 4096;
        recipe.hopSize = 1024;
        recipe.bandWidths = { 1025, 1024 };
        recipe.attributeOverrides[27] = text;
        const auto model = build (recipe);
        EXPECT_EQ (model->bandCount, 2);
        EXPECT_EQ (model->bandStarts, (std::vector<int> { 0, 1025 }));
        EXPECT_EQ (model->binCount, 2049);
    }
}

TEST_F (RtModelBuild, FillsShapeStrengthsAndBuffers)
{
    auto recipe = smallRecipe();
    const auto m = build (recipe);

    EXPECT_EQ (m->binCount, 129);
    EXPECT_EQ (m->headWidth, 8);
    EXPECT_EQ (m->bandInputStride, 272);   // 2·2·65 + 2 = 262, raised to a multiple of 16
    // The history reaches back over the look-ahead and the taps after the first: 1 + 2 − 1 = 2
    // spectra.
    EXPECT_EQ (m->historyLength, 2);
    EXPECT_EQ (m->strengths.at ("low"), 0.3f);
    EXPECT_EQ (m->strengths.at ("xhigh"), 1.3f);
    EXPECT_EQ (m->x.size(), 2u * 16u);
    EXPECT_EQ (m->scores.size(), 2u * 2u * 4u);
    EXPECT_EQ (m->geluScratch.size(), 2u * 129u * 4u);
    ASSERT_EQ (m->timeCaches.size(), 2u);
    EXPECT_EQ (m->timeCaches[0].keys.size(), 2u * 16u * 32u);
    // Two bands of 16 values in three slots, the context of four less the current frame. The keys
    // take 32 places where the values take 3, so the two arrays differ in size.
    EXPECT_EQ (m->timeCaches[0].values.size(), 2u * 16u * 3u);
    EXPECT_EQ (m->historyRing.size(), 2u * 2u * 129u * 2u);
    // Capacity is what counts here: space reserved at build time lets these buffers grow while
    // audio runs without an allocation.
    EXPECT_GE (m->input[0].capacity(), 131072u);
    EXPECT_GE (m->overlapAdd[1].capacity(), 32768u);
    ASSERT_EQ (m->ropeInvFreq.size(), 4u);
    // The exponent is 2i / headWidth, here 2 / 8 = 0.25, which makes this entry 0.1.
    EXPECT_FLOAT_EQ (m->ropeInvFreq[1], 1.0f / std::pow (10000.0f, 0.25f));
    EXPECT_FLOAT_EQ (m->window[64], 0.5f);   // the periodic Hann window at a quarter of 256
    EXPECT_EQ (m->window[0], 0.0f);
    ASSERT_TRUE (m->fftPlan);
    EXPECT_EQ (m->fftPlan->n, 256);
    EXPECT_EQ (m->pool.workerCount(), 0);
}

TEST_F (RtModelBuild, EdgeShapes)
{
    {
        auto recipe = smallRecipe();
        recipe.xhigh.reset();
        recipe.timeContext = 1;
        recipe.lookahead = 0;
        recipe.taps = 1;
        const auto m = build (recipe);
        EXPECT_EQ (m->strengths.count ("xhigh"), 0u);
        EXPECT_TRUE (m->timeCaches[0].keys.empty());
        EXPECT_TRUE (m->timeCaches[0].values.empty());
        EXPECT_EQ (m->historyLength, 0);
        EXPECT_TRUE (m->historyRing.empty());
    }
    {
        auto recipe = smallRecipe();
        recipe.conditioned = false;
        const auto m = build (recipe);
        EXPECT_FALSE (m->strengthConditioned);
        EXPECT_TRUE (m->modulationLinears.empty());
        // Setting a strength is allowed without conditioning and leaves the table at zero. A scale
        // of 1 + 0 and a shift of 0 then pass the tokens on unchanged.
        m->setStrength (0.4f);
        for (float v : m->modulation)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST_F (RtModelBuild, StrengthMatchesTheScalarReference)
{
    const auto m = build (smallRecipe());
    const auto& parsed = *m->parsedModel;
    const auto tensor = [&] (uint32_t id) { return parsed.tensor (id).data; };

    for (float x : { 0.3f, 0.4f, 1.0f, m->strengths.at ("xhigh") })
    {
        SCOPED_TRACE (x);
        m->setStrength (x);

        // The four inputs are x, x², sin πx and cos πx, in the order of the weights. At x = 1 the
        // sine is almost 0 and the cosine −1, so v is about w[0] + w[1] − w[3] plus the bias.
        const float s = std::sin (3.1415927f * x), c = std::cos (3.1415927f * x);
        std::vector<double> h (8);
        for (int j = 0; j < 8; ++j)
        {
            const float* w = tensor (0x1000020) + 4 * j;
            const double v = w[0] * x + tensor (0x1000021)[j] + w[1] * x * x + w[2] * s + w[3] * c;
            h[static_cast<std::size_t> (j)] = 0.5 * v * (1.0 + std::erf (v / std::sqrt (2.0)));
        }
        for (int i = 0; i < 4; ++i)
            for (int r = 0; r < 32; ++r)
            {
                // Weights have even ids and the bias follows at the next odd one. There are two
                // linears per layer, each with 16 scales followed by 16 shifts.
                const auto id = static_cast<uint32_t> (0x1000100 + 2 * i);
                double expected = tensor (id + 1)[r];
                for (int k = 0; k < 8; ++k)
                    expected += tensor (id)[r * 8 + k] * h[static_cast<std::size_t> (k)];
                ASSERT_NEAR (m->modulation[static_cast<std::size_t> (i * 32 + r)], expected, 1e-5) << "linear " << i << " row " << r;
            }
    }
}

TEST_F (RtModelBuild, PackedWeightsAreSharedPerFileAndPackedOnce)
{
    if (rev::rtIsa() != rev::RtIsa::avx2)
        GTEST_SKIP() << "weights are packed on the avx2 back end only";

    const auto path = write (smallRecipe(), "shared.vxm");
    const int before = rev::rtPackedWeightPackCount();
    auto first = std::make_unique<rev::RtModel>();
    auto second = std::make_unique<rev::RtModel>();
    rev::buildRtModel (*first, rvb::loadModel (path));
    rev::buildRtModel (*second, rvb::loadModel (path));
    EXPECT_EQ (rev::rtPackedWeightPackCount(), before + 1);
    EXPECT_EQ (first->packedWeights, second->packedWeights);

    std::vector<const rev::RtLinear*> linears;
    for (const auto& layer : first->layers)
        for (const auto* linear : layer.linears())
            linears.push_back (linear);
    for (const auto* bandLinears : { &first->bandInputLinears, &first->bandOutputLinears })
        for (const auto& linear : *bandLinears)
            linears.push_back (&linear);
    linears.push_back (&first->filterHead);
    linears.push_back (&first->gateHead);

    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (first->layers[0].bandQkv.packedPanels) % 64, 0u);
    for (const auto* linear : linears)
    {
        ASSERT_NE (linear->packedPanels, nullptr);
        for (int p = 0; p < (linear->outCount + 15) / 16; ++p)
            for (int k = 0; k < linear->inCount; ++k)
                for (int c = 0; c < 16; ++c)
                {
                    // Sixteen outputs share a panel, and their weights for one input lie side by
                    // side. With 16 inputs, output 20 is column 4 of panel 1, and its weight for
                    // input 3 moves from 20 · 16 + 3 = 323 to (16 + 3) · 16 + 4 = 308. Columns
                    // past the last output are zero.
                    const int unit = 16 * p + c;
                    const float expected = unit < linear->outCount ? linear->weights[unit * linear->inCount + k] : 0.0f;
                    ASSERT_EQ (linear->packedPanels[(p * linear->inCount + k) * 16 + c], expected);
                }
    }

    // The shared weights live only as long as a model holds them. Both have to go before the third
    // build packs again, and the pointers collected above end with the first model.
    first.reset();
    second.reset();
    rev::RtModel third;
    rev::buildRtModel (third, rvb::loadModel (path));
    EXPECT_EQ (rev::rtPackedWeightPackCount(), before + 2);
}

TEST_F (RtModelBuild, AModelWithoutAFileStillPacksAndIsKeyedByZeros)
{
    if (rev::rtIsa() != rev::RtIsa::avx2)
        GTEST_SKIP() << "weights are packed on the avx2 back end only";

    const auto path = write (smallRecipe());
    const auto load = [&] {
        auto parsed = rvb::loadModel (path);
        // The name is changed after loading, so the weights are there but the name leads to no
        // file. The first model stays alive, which keeps its packed weights available for the
        // second.
        parsed->name = folder.path() + "/no such file";
        return parsed;
    };
    rev::RtModel first, second;
    rev::buildRtModel (first, load());
    const int packs = rev::rtPackedWeightPackCount();
    rev::buildRtModel (second, load());
    EXPECT_EQ (rev::rtPackedWeightPackCount(), packs);
    EXPECT_EQ (first.packedWeights, second.packedWeights);
}

TEST_F (RtModelBuild, ARebuiltModelTakesItsNewShapes)
{
    auto recipe = smallRecipe();
    rev::RtModel model;
    rev::buildRtModel (model, rvb::loadModel (write (recipe, "a.vxm")));

    recipe.modelWidth = 32;
    recipe.layers = 1;
    recipe.bandWidths = { 129 };
    rev::buildRtModel (model, rvb::loadModel (write (recipe, "b.vxm")));

    // The second build has to replace the lists, not append to them: one layer, not three. The
    // size of x is 32 both times, 2 · 16 before and 1 · 32 now.
    EXPECT_EQ (model.layers.size(), 1u);
    EXPECT_EQ (model.bandInputLinears.size(), 1u);
    EXPECT_EQ (model.x.size(), 32u);
    EXPECT_EQ (model.modulationLinears.size(), 2u);
    EXPECT_EQ (model.timeCaches.size(), 1u);
    if (rev::rtIsa() == rev::RtIsa::avx2)
    {
        EXPECT_NE (model.layers[0].ff2Down.packedPanels, nullptr);
        EXPECT_NE (model.filterHead.packedPanels, nullptr) << "the heads are packed from the new model's weights";
    }
}

// Run by the test below in a child process whose data folders point at a temporary folder.
TEST (RtModelInstalledChild, PrintsWhatThisProcessSees)
{
    // This check also keeps an ordinary run from deleting rt.vxm in the user's real models folder.
    if (std::getenv ("SONAVEL_RT_CHILD") == nullptr)
        GTEST_SKIP() << "only meaningful in a child process";
    // The model is removed between the two questions, so an equal second answer shows that the
    // first one was kept. remove_all also handles the case where rt.vxm is a folder.
    const bool first = rev::isRtModelInstalled();
    std::filesystem::remove_all (std::filesystem::path (rev::modelsFolder()) / "rt.vxm");
    std::printf ("installed=%d kept=%d\n", first ? 1 : 0, rev::isRtModelInstalled() == first ? 1 : 0);
}

TEST (RtModelInstalled, AFileNamedRtVxmInTheModelsFolderAndTheFirstAnswerStays)
{
    for (bool asFile : { true, false })
    {
        SCOPED_TRACE (asFile ? "file" : "folder");
        testsupport::TemporaryFolder data;
        const auto models = std::filesystem::path (data.path()) / "Quorvane Labs" / "Sonavel" / "Models";
        std::filesystem::create_directories (models);
        if (asFile)
            std::ofstream (models / "rt.vxm") << "model";
        else
            std::filesystem::create_directory (models / "rt.vxm");

        testsupport::ScopedEnvironment environment;
        // The child inherits the environment, so both variables have to be set before it starts.
        // The filter limits it to the one child test, which keeps it from starting children of its
        // own.
        environment.set ("SONAVEL_RT_CHILD", std::string ("1"));
        environment.set ("XDG_DATA_DIRS", data.path());
        const auto run = testsupport::runProgram (testsupport::thisProgram(), { "--gtest_filter=RtModelInstalledChild.*" });
        ASSERT_EQ (run.status, 0) << run.out << run.err;
        EXPECT_THAT (run.out, HasSubstr (asFile ? "installed=1 kept=1" : "installed=0 kept=1"));
    }
}
