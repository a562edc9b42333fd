// The terminal tab alone, rendered as the application renders a tab: the
// view while the tab is shown, nothing while another tab is. The test
// switches tabs through window.terminalTab.
import { render } from 'lit';
import '../../../src/theme/palettes.css';
import '../../../src/ui/base.css';
import { renderTerminal } from '../../../src/panels/terminal/terminal-view';

const tab = document.getElementById('tab')!;
const show = (active: boolean) => render(renderTerminal({ active }), tab);

Object.assign(window, { terminalTab: { show: () => show(true), hide: () => show(false) } });
show(true);
