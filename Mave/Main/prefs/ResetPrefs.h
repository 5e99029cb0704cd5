#pragma once
// Keeping the preferences of a preset source complete: a reset writes every default, an upgrade
// merges in what the Built-in source has.

// Writes the default of every preference into the Preferences tree of source (sections created in
// table order), the Secure permissions as 0 under a fresh signature, the folders (creating the
// mesh de-duplication and prepset library folders) and the interface colours, then commits
// "Reset Preferences". Joins a preset-store edit already open on this thread and then leaves the
// commit to its opener. Writes into a locked source are refused. For the User source (2), the live
// preferences are reloaded afterwards.
void ResetPrefs(int source);

// Merges the Built-in source's preferences into source (PrefsPreset::FreshenFrom(0)) inside the
// caller's edit, committing nothing; for the User source, the live preferences are reloaded.
void FreshenPrefs(int source);
