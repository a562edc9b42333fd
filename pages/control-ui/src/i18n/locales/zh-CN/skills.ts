import type { TranslationOf } from '../../translate';
import type { skills as english } from '../en/skills';

export const skills = {
  filter: '筛选技能',
  stateFilter: '状态',
  states: {
    all: '全部',
    ready: '可用',
    missing: '缺少依赖',
    disabled: '已停用',
  },
  groups: {
    workspace: '工作区',
    builtIn: '内置',
    installed: '已安装',
    extra: '额外目录',
    other: '其他',
  },
  noMatch: '没有符合条件的技能。',
  enable: '启用',
  disable: '停用',
  details: '详情',
  detail: {
    file: '文件',
    homepage: '主页',
    environment: '环境变量',
    requirements: '需求',
    missing: '缺少',
  },
  apiKey: 'API 密钥',
  install: '安装 {id}',
  installing: '安装中…',
  forceInstall: '强制安装 (跳过安全检查)',
  outcome: {
    enabled: '已启用',
    disabled: '已停用',
    apiKeySaved: 'API 密钥已保存',
    installed: '已安装',
    installFailed: '安装失败',
  },
} satisfies TranslationOf<typeof english>;
