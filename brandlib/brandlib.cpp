// The edition library that recovery loads at start-up.
