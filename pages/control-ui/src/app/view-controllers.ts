// The gateway views' controllers, created once by the application element so
// that each view's state survives tab switches. A controller holds its
// view's state and loads; its view.ts renders that state.
import type { GatewayHello } from '../gateway/messages';
import type { EventLogEntry } from '../gateway/event-log';
import type { BorderRadius, UiSettings } from '../settings/ui-settings';
import type { ThemeFamily } from '../theme/theme-names';
import type { ThemeSwitchContext } from '../theme/theme-transition';
import { AgentsController } from '../views/agents/controller';
import { ChannelsController } from '../views/channels/controller';
import { ChatController } from '../views/chat/controller';
import { ConfigController } from '../views/config/controller';
import { CronController } from '../views/cron/controller';
import { DebugController } from '../views/debug/controller';
import { InstancesController } from '../views/instances/controller';
import { LogsController } from '../views/logs/controller';
import { NodesController } from '../views/nodes/controller';
import { OverviewController } from '../views/overview/controller';
import { SessionsController } from '../views/sessions/controller';
import { SkillsController } from '../views/skills/controller';
import { UsageController } from '../views/usage/controller';
import type { ViewHost } from '../views/view-controller';
import type { AssistantIdentity } from './assistant-identity';

/** The connection as the views may read it. */
export interface ViewConnectionState {
  readonly connected: boolean;
  readonly lastError: string | null;
  readonly lastErrorCode: string | null;
  /** The events shown by the debug and overview tabs, newest first. */
  readonly eventLog: readonly EventLogEntry[];
  /** The health of the last hello's snapshot. */
  readonly debugHealth: unknown;
}

/** What a view's controller may use of the page. */
export interface ViewAppHost extends ViewHost {
  /** The chat session the page shows. */
  readonly sessionKey: string;
  /** The session configuration changes are applied for (the last active one). */
  readonly applySessionKey: string;
  readonly settings: UiSettings;
  readonly basePath: string;
  readonly onboarding: boolean;
  readonly tab: string;
  /** The current connection's hello; null while not connected. */
  readonly hello: GatewayHello | null;
  /** When that hello arrived, by the page's clock; null while not connected. */
  readonly helloAtMs: number | null;
  readonly connection: ViewConnectionState;
  readonly assistant: AssistantIdentity;
  /** The log-in password, kept in memory only (the overview's access form sets it too). */
  password: string;
  /** Switches to `tab`, refreshes it and writes the address. */
  setTab(tab: string): void;
  /** Stores a complete settings record and applies its theme and roundness. */
  applySettings(next: UiSettings): void;
  /** Shows another chat session (stored as the current and last active one). */
  setSessionKey(key: string): void;
  /** Replaces the gateway client and connects with the stored settings. */
  connect(): void;
  /** Runs `connect` once nothing unsaved would be lost by connecting to `gatewayUrl`, or once the user confirms the loss. */
  confirmConnect(gatewayUrl: string, connect: () => void): void;
  /** Switches the theme family (stored, with the transition from `context`). */
  setTheme(family: ThemeFamily, context?: ThemeSwitchContext): void;
  setBorderRadius(value: BorderRadius): void;
}

export interface ViewControllers {
  readonly chat: ChatController;
  readonly overview: OverviewController;
  readonly channels: ChannelsController;
  readonly instances: InstancesController;
  readonly sessions: SessionsController;
  readonly usage: UsageController;
  readonly cron: CronController;
  readonly agents: AgentsController;
  readonly skills: SkillsController;
  readonly nodes: NodesController;
  readonly config: ConfigController;
  readonly debug: DebugController;
  readonly logs: LogsController;
}

export function createViewControllers(app: ViewAppHost): ViewControllers {
  return {
    chat: new ChatController(app),
    overview: new OverviewController(app),
    channels: new ChannelsController(app),
    instances: new InstancesController(app),
    sessions: new SessionsController(app),
    usage: new UsageController(app),
    cron: new CronController(app),
    agents: new AgentsController(app),
    skills: new SkillsController(app),
    nodes: new NodesController(app),
    config: new ConfigController(app),
    debug: new DebugController(app),
    logs: new LogsController(app),
  };
}

/** What a tab's render function is handed. */
export interface ViewContext {
  readonly controllers: ViewControllers;
  readonly app: ViewAppHost;
}
