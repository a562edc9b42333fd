// Entry of the control UI: the one stylesheet, then the application element.
import './theme/palettes.css';
import './ui/base.css';
import './app/layout.css';
import './app/approval-overlay.css';
import './views/overview-sessions-cron.css';
// The gateway views' styles stay in the one stylesheet: a view chunk with a
// stylesheet of its own would be fetched twice (preload and import).
import './views/agents/agents.css';
import './views/channels/channels.css';
import './views/debug/debug.css';
import './views/instances/instances.css';
import './views/logs/logs.css';
import './views/nodes/nodes.css';
import './views/skills/skills.css';
import './app/brimvale-app';
