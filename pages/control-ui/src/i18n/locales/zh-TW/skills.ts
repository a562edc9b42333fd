import type { TranslationOf } from '../../translate';
import type { skills as english } from '../en/skills';

export const skills = {
  filter: '篩選技能',
  stateFilter: '狀態',
  states: {
    all: '全部',
    ready: '可用',
    missing: '缺少依賴',
    disabled: '已停用',
  },
  groups: {
    workspace: '工作區',
    builtIn: '內建',
    installed: '已安裝',
    extra: '額外目錄',
    other: '其他',
  },
  noMatch: '沒有符合條件的技能。',
  enable: '啟用',
  disable: '停用',
  details: '詳情',
  detail: {
    file: '檔案',
    homepage: '首頁',
    environment: '環境變數',
    requirements: '需求',
    missing: '缺少',
  },
  apiKey: 'API 金鑰',
  install: '安裝 {id}',
  installing: '安裝中…',
  forceInstall: '強制安裝 (跳過安全檢查)',
  outcome: {
    enabled: '已啟用',
    disabled: '已停用',
    apiKeySaved: 'API 金鑰已儲存',
    installed: '已安裝',
    installFailed: '安裝失敗',
  },
} satisfies TranslationOf<typeof english>;
