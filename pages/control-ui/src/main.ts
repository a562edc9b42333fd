// Entry of the control UI: the one stylesheet, then the application element.
import './theme/palettes.css';
import './ui/base.css';
import './app/layout.css';
import './views/overview-sessions-cron.css';
import './app/brimvale-app';
