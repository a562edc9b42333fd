// The levels a session's thinking and verbosity can be set to, offered by
// the chat's pickers and the sessions table alike.
export const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high'];
export const VERBOSE_LEVELS = ['off', 'on', 'full'];
