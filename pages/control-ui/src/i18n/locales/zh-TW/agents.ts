import type { TranslationOf } from '../../translate';
import type { agents as english } from '../en/agents';

export const agents = {
  list: '代理',
  isDefault: '預設',
  empty: '暫無代理。',
  noTools: '暫無工具。',
  noSkills: '暫無技能。',
  noFiles: '暫無檔案。',
  panels: {
    overview: '概覽',
    files: '檔案',
    tools: '工具',
    skills: '技能',
    channels: '頻道',
    cron: '排程任務',
  },
  saveSettings: '儲存設定',
  overview: {
    name: '名稱',
    id: 'ID',
    model: '模型',
    modelPlaceholder: '提供方/模型',
    workspace: '工作區',
  },
  allow: '允許 {name}',
  files: {
    edit: '編輯',
    preview: '預覽',
    missing: '缺失',
    size: '{size} 位元組',
  },
  tools: {
    tool: '工具',
    source: '來源',
    effective: '生效',
    allowed: '允許',
    builtIn: '內建',
  },
} satisfies TranslationOf<typeof english>;
