import type { TranslationOf } from '../../translate';
import type * as english from '../en/shell';

export const nav = {
  chat: '聊天',
  control: '控制',
  agent: '代理',
  settings: '設定',
  tools: '工具',
} satisfies TranslationOf<typeof english.nav>;

export const tabs = {
  chat: '聊天',
  overview: '概覽',
  instances: '實例',
  sessions: '工作階段',
  usage: '使用情況',
  cron: '排程任務',
  agents: '代理',
  skills: '技能',
  nodes: '節點',
  config: '組態',
  darazor: 'AI 大模型接入',
  messages: '訊息設定',
  systemSettings: '系統設定',
  debug: '除錯',
  logs: '日誌',
  terminal: '終端機',
  channels: '頻道',
  communications: '通訊',
  appearance: '外觀',
  automation: '自動化',
  infrastructure: '基礎架構',
  aiAgents: 'AI 與代理',
} satisfies TranslationOf<typeof english.tabs>;

export const subtitles = {
  chat: '透過閘道與助理對話。',
  overview: '閘道狀態、入口與健康概況。',
  instances: '連線到閘道的用戶端與節點。',
  sessions: '檢視使用中的工作階段並調整個別設定。',
  usage: 'Token 用量與費用的變化。',
  cron: '安排週期性或一次性的代理執行。',
  agents: '管理代理的工作區、工具與身分。',
  skills: '管理代理可用的技能。',
  nodes: '已配對的裝置、其能力與指令權限。',
  config: '安全地編輯閘道組態。',
  darazor: '設定與管理 AI 大模型接入。',
  messages: '設定訊息頻道及其憑證。',
  systemSettings: '設定系統層級的設定與參數。',
  debug: '閘道快照、事件與手動 RPC 呼叫。',
  logs: '即時檢視閘道日誌。',
  terminal: '帶有閘道環境的命令列終端機。',
  channels: '頻道狀態與登入。',
  communications: '頻道、訊息、廣播、語音與音訊設定。',
  appearance: '主題、圓角與語言。',
  automation: '指令、掛鉤、排程任務與外掛。',
  infrastructure: '閘道、網路、探索與瀏覽器設定。',
  aiAgents: '代理、模型、技能、工具與記憶。',
} satisfies TranslationOf<typeof english.subtitles>;

export const login = {
  subtitle: '閘道控制台',
  passwordPlaceholder: '選填',
  help: {
    startGateway: '在閘道所在的主機上啟動閘道：',
    openDashboard: '用存取連結開啟控制台：',
    enterAccess: '或在上面填寫 WebSocket 位址和權杖或密碼，然後連線。',
    docs: '控制台說明文件',
  },
} satisfies TranslationOf<typeof english.login>;

export const shell = {
  docs: '說明文件',
  collapseSidebar: '收合側邊欄',
  commandPalette: '命令面板',
  colourMode: '色彩模式',
  menu: '選單',
  palette: {
    placeholder: '輸入命令或搜尋…',
    noResults: '沒有結果',
    descriptions: {
      overview: '閘道狀態與存取',
      sessions: '使用中的工作階段及其設定',
      cron: '定時任務及其執行紀錄',
      skills: '代理可用的技能',
      config: '閘道的組態',
      agents: '代理的工作區、工具與身分',
      shellCommand: '透過助手執行 Shell 命令',
      debugMode: '顯示助手的完整輸出',
    },
  },
} satisfies TranslationOf<typeof english.shell>;
