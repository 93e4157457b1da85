#pragma once

// Whether the user takes part in the user-experience programme (the
// "InUserExperience" option of the common settings page). While it is off,
// no usage record leaves the machine; the program log still gets them.
// Read afresh at every call; a missing or unreadable value means on.
bool isUserExperienceEnabled();

// Stores the option as the settings layer stores booleans ("true"/"false").
bool setUserExperienceEnabled(bool enabled);
