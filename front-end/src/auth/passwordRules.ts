// Lengths are counted in UTF-16 code units, as the page's strings count them: a character outside
// the Basic Multilingual Plane counts twice. The back end checks a new password again, in characters.
export const MAX_PASSWORD_LENGTH = 1024;
export const MIN_MASTER_PASSWORD_LENGTH = 12;
