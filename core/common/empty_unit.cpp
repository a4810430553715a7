// Keeps every core library non-empty while its folders fill up.
