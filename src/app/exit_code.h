#pragma once
// The exit statuses of the facereel command.

namespace facereel {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

}  // namespace facereel
