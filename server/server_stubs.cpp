// Entry points of subsystems that do not exist yet, as the server sees
// them. Each answers what the server expects of a missing subsystem.
