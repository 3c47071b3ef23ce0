// The display icon's executor, joined to the engine's executor table at start-up.
#pragma once

void display_executor_install();
