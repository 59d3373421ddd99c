#pragma once

namespace rev
{

/** What the first processor of a process tidies in the program's own folders as it starts: the ARA
    side's old logs ("Sonavel ARA.log" and "Sonavel ARA.old.log" in the support folder's "Logs", then
    "Logs" itself once empty; record 0x0A46 with how many files went), and what writes stopped by a
    crash left (platform::ownpaths::removeLeftovers, with the analysis cache's root in use). Each
    folder is used only as a real folder: one replaced by a link to a folder of the user's is left
    alone. Message thread. */
void removeStartupLeftovers();

} // namespace rev
