#pragma once

// Copies the settings and the Application Support folder of older, unsandboxed releases
// into the application's own places, once per user.
struct SandboxMigration {
    void performIfNecessary();

    void _migrateApplicationSupportFolder();
    void _migratePreferences();
};
