/*
 * Walks the given folders and passes each listed file through ever costlier tests: size and
 * modification time in consider(), then loading and unwrapping, then the dump's own contents in
 * accept(). Both raw minidumps and crash forms are brought into one CrashForm, so accept() has a
 * single path. The best candidate so far lives in Search, and the caller's record is written only
 * once the whole walk is over.
 */
#include "telemetry/HostMinidumpSearch.h"

#include "telemetry/CrashForm.h"
#include "telemetry/MinidumpInfo.h"
#include "telemetry/TagText.h"

#include <algorithm>
#include <array>

namespace rev::telem
{
namespace
{
    constexpr std::int64_t minFileBytes = 33;
    constexpr std::int64_t maxFileBytes = 64 * 1024 * 1024;
    constexpr std::size_t maxDumpBytes = 20 * 1024 * 1024;
    constexpr std::array<std::string_view, 3> suffixes { ".crash", ".dmp", ".mdmp" };

    /** Fields that describe the host and the build rather than the crash: the event carries them
        otherwise or not at all. */
    constexpr std::array<std::string_view, 15> excludedFields {
        "ver", "prod", "plat", "Config", "format", "vendor", "version", "BuildID", "platform", "plugin.id",
        "ProductName", "plugin.name", "plugin.module", "plugin.version", "report.creator_agent",
    };

    bool isMinidump (std::string_view bytes)
    {
        // The length is tested first so that a file shorter than the signature is simply no
        // minidump.
        return bytes.size() >= 4 && bytes.substr (0, 4) == "MDMP";
    }

    bool namesProduct (const MinidumpInfo& info)
    {
        return std::any_of (info.modules.begin(), info.modules.end(),
                            [] (const std::string& module) { return law::textNamesProduct (module); });
    }

    /** The cleaned value of the first field named `name`; cleaned empty text when there is none. */
    std::string blamed (const CrashForm& form, std::string_view name)
    {
        // When a form repeats a field name, the first one counts here, while fillFromForm keeps
        // every repeat of a field that is not excluded.
        for (const auto& field : form.fields)
            if (field.name == name)
                return sanitizeTagValue (field.value);
        return sanitizeTagValue ({});
    }

    void fillFromForm (const CrashForm& form, FoundRecord& record)
    {
        for (const auto& field : form.fields)
            if (std::find (excludedFields.begin(), excludedFields.end(), field.name) == excludedFields.end())
                record.fieldValues.push_back (field.value);
        record.blamedModule = blamed (form, "plugin.module");
        record.blamedPluginId = blamed (form, "plugin.id");
        record.blamedPluginName = blamed (form, "plugin.name");
        record.blamedPluginVersion = blamed (form, "plugin.version");
    }

    // The state of one findHostMinidump call. It holds references and a view to the caller's
    // arguments, so it must not outlive that call.
    struct Search
    {
        law::Window window;
        std::string_view sentRecords;
        const law::SessionIdentity& session;
        const CrashFiles& files;
        bool found = false;
        FoundRecord best;

        bool timeQualifies (const std::filesystem::path& file) const
        {
            // Without a positive start there is no lower bound, so the file's date is not even
            // asked for.
            if (window.startMs <= 0)
                return true;
            // This only spares loading old files. The crash time stamped in the dump is what
            // accept() holds against the window.
            const auto modified = files.modifiedMs (file);
            return modified >= 0 && modified >= window.startMs;
        }

        void consider (const std::filesystem::path& file)
        {
            const auto size = files.sizeOf (file);
            if (size < minFileBytes || size > maxFileBytes || ! timeQualifies (file))
                return;
            std::string bytes;
            if (! files.load (file, maxFileBytes, bytes))
                return;
            CrashForm form;
            if (isMinidump (bytes))
            {
                // A raw minidump becomes a form with no fields, so its record gets no field values
                // and its blamed texts are cleaned empty text.
                form.hasDump = true;
                form.dump = std::move (bytes);
            }
            else
            {
                form = readCrashForm (bytes);
            }
            if (form.hasDump)
                accept (file, form);
        }

        void accept (const std::filesystem::path& file, CrashForm& form)
        {
            // The limit applies to the unwrapped dump: a 40 MiB form may be loaded, yet it is
            // dropped here if the dump inside exceeds 20 MiB.
            if (form.dump.size() > maxDumpBytes)
                return;
            const auto info = readMinidump (form.dump);
            if (! info.ok || ! namesProduct (info))
                return;
            const auto ids = law::recordIds (info);
            // The strict comparison keeps the first of equal times: with a best of 5000, another
            // 5000 is dropped and 5001 goes on to the remaining tests.
            if (! window.holds (ids.crashMs) || (found && ids.crashMs <= best.timeMs))
                return;
            const auto match = law::matchSession (session, ids);
            // The key is made from the name on disk, not from the renamed one stored below:
            // "a.crash" is keyed as "a.crash" but recorded as "a.dmp". Changing this would stop
            // earlier sent records from matching.
            const auto fileName = file.filename().string();
            auto key = law::recordKey (fileName, ids.crashMs);
            if (match == 0 || law::isSentRecord (sentRecords, key))
                return;

            // Every test that can reject a candidate stands above this line, so a rejected file
            // never disturbs the best one. Starting from a fresh record also drops the previous
            // winner's field values, which fillFromForm only appends to.
            best = FoundRecord();
            best.kind = FoundRecord::hostMinidump;
            best.match = match;
            best.file = file.stem().string() + ".dmp";
            best.dump = std::move (form.dump);
            fillFromForm (form, best);
            best.timeMs = ids.crashMs;
            best.key = std::move (key);
            found = true;
        }
    };
} // namespace

bool findHostMinidump (const std::vector<std::filesystem::path>& folders, law::Window window,
                       std::string_view sentRecords, FoundRecord& out, const law::SessionIdentity& session,
                       const CrashFiles& files)
{
    Search search { window, sentRecords, session, files, false, {} };
    for (const auto& folder : folders)
    {
        if (! files.isFolder (folder))
            continue;
        for (const auto suffix : suffixes)
            for (const auto& file : files.list (folder, suffix))
                search.consider (file);
    }
    if (search.found)
        out = std::move (search.best);
    return search.found;
}

} // namespace rev::telem
